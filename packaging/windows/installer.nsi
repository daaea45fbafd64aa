; The Windows installer, built by the Windows workflow with NSIS's makensis
; from the folder windeployqt filled and the lists file_lists.py wrote of it:
;   file_lists.py <folder> <lists>
;   makensis /DVERSION=0.1.0 /DSOURCE=<checkout> /DLISTS=<lists> /DOUTFILE=<setup.exe>
;            [/DSIGN=<command that signs the file named %1>] packaging\windows\installer.nsi
; It installs the folder for all users, adds a Start menu entry with the
; program's icon and an uninstaller listed under Installed apps. A running
; copy is closed first; an earlier version is uninstalled first; the Visual
; C++ runtime is installed when missing; the uninstaller removes what was
; installed and nothing else. The Finish page starts the program as the
; user who is logged in, not with the installer's administrator token.
Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef SOURCE
  !error "SOURCE is not defined"
!endif
!ifndef LISTS
  !error "LISTS is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "VeiloRendavo-${VERSION}-setup.exe"
!endif
; Authenticode: the installer and the uninstaller signed as they are written.
!ifdef SIGN
  !finalize `${SIGN}`
  !uninstfinalize `${SIGN}`
!endif

!define APP "Veilo Rendavo"
!define EXE_NAME "veilo-rendavo.exe"
!define EXE "bin\${EXE_NAME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VeiloRendavo"
; Where Microsoft's runtime installer records the runtime (Visual Studio
; 2015 and later share it).
!define VC_RUNTIME_KEY "SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x64"
!include "${LISTS}\vc_redist.nsh"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!define MUI_ICON "${SOURCE}\app\windows\veilo-rendavo.ico"
!define MUI_UNICON "${SOURCE}\app\windows\veilo-rendavo.ico"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsTheUser

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\app\texts\license.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The installer runs elevated, and what it starts would too: with the
; administrator's profile, and at an integrity level that Pro Tools' own
; does not share. Explorer, the user's shell, starts it as the user.
Function StartAsTheUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

; Asks the user to quit a running copy until none runs, or the user gives
; up; a silent install ends it. $0 is left as the last check found.
!macro CloseRunningCopy un
Function ${un}CloseRunningCopy
  ${Do}
    nsExec::Exec 'cmd.exe /c tasklist /NH /FI "IMAGENAME eq ${EXE_NAME}" | find /I "${EXE_NAME}"'
    Pop $0
    ${If} $0 != 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      nsExec::Exec 'taskkill.exe /F /IM ${EXE_NAME}'
      Pop $0
      Sleep 1000
      ${Continue}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${APP} is running. Quit it (its tray icon's menu → Quit), then press Retry." \
      /SD IDCANCEL IDRETRY retry
    Abort
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro CloseRunningCopy ""
!insertmacro CloseRunningCopy "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${APP} runs on 64-bit Windows only." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

; $2 is 1 where the runtime is installed, in either view of the registry.
Function FindVCRuntime
  SetRegView 64
  ReadRegDWORD $2 HKLM "${VC_RUNTIME_KEY}" "Installed"
  SetRegView 32
  ${If} $2 != 1
    ReadRegDWORD $2 HKLM "${VC_RUNTIME_KEY}" "Installed"
  ${EndIf}
  SetRegView default
FunctionEnd

Section "Install"
  SetShellVarContext all
  Call CloseRunningCopy
  ; An earlier version removes what it installed, from where it is.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIf} ${FileExists} "$1\uninstall.exe"
    ExecWait '"$1\uninstall.exe" /S _?=$1'
    Delete "$1\uninstall.exe"
    RMDir "$1"
  ${EndIf}

  Call FindVCRuntime
!ifdef VC_REDIST
  ${If} $2 != 1
    SetOutPath "$PLUGINSDIR"
    File "/oname=vc_redist.x64.exe" "${VC_REDIST}"
    DetailPrint "Installing the Visual C++ runtime"
    ExecWait '"$PLUGINSDIR\vc_redist.x64.exe" /install /quiet /norestart' $3
    ; 3010: installed, takes effect after a restart.
    ${If} $3 != 0
    ${AndIf} $3 != 3010
      MessageBox MB_ICONSTOP "The Visual C++ runtime could not be installed (error $3)." /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
!else
  ${If} $2 != 1
    MessageBox MB_ICONEXCLAMATION "${APP} needs the Visual C++ runtime (x64), which is not \
      installed: install it from Microsoft's site." /SD IDOK
  ${EndIf}
!endif

  !include "${LISTS}\install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcut's icon is the one the program carries.
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvella"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, and the folders it made once they are
; empty: a folder the user chose that held other things keeps them.
Section "Uninstall"
  SetShellVarContext all
  Call un.CloseRunningCopy
  Delete "$SMPROGRAMS\${APP}.lnk"
  !include "${LISTS}\uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
