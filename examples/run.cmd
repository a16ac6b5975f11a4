@echo off
rem Runs morval.exe on a copy of the example file area and shows what it
rem printed and the list it left; the example files are never touched.
rem
rem Usage: run.cmd [MORVAL.EXE] [DIRECTORY]
rem   MORVAL.EXE  default: the morval.exe in the folder above this one
rem   DIRECTORY   where the copy is made and kept; default: a fresh folder
rem               in %TEMP%, removed at the end
setlocal
set "here=%~dp0"
set "exe=%~1"
if "%exe%"=="" set "exe=%here%..\morval.exe"
set "area=%~2"
set "keep=%~2"
if "%area%"=="" set "area=%TEMP%\mvex%RANDOM%"
if not exist "%area%" mkdir "%area%"
copy /y "%here%area\ZKFILES.BBS" "%area%\" >nul
copy /y "%here%area\MORVAL.CFG" "%area%\" >nul
pushd "%area%"
rem The configuration lies in the area itself: its directory is the argument.
"%exe%" "%area%" <nul >output.txt
set "status=%ERRORLEVEL%"
echo == what morval printed (output redirected to a file; exit status %status%)
type output.txt
echo == ZKFILES.BBS afterwards
type ZKFILES.BBS
popd
if "%keep%"=="" rmdir /s /q "%area%"
exit /b %status%
