# Installation and packaging; filled in with the install rules and CPack.
