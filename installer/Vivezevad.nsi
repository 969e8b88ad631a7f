; The Windows installer of Talonix Vivezevad: a per-user install (no
; elevation), a Start-menu shortcut, an entry in the user's list of installed
; programs and, as an option on by default, the VR driver in the VR runtime's
; drivers folder. Built by scripts/package, which passes:
;   VERSION      the release's version (the repository's VERSION file)
;   PACKAGE_DIR  the laid-out package (its "Talonix Vivezevad" and driver folders)
;   FILES_NSH    the file lists scripts/package writes for the install and removal
;   OUTFILE      the installer to make
;   ICON         the program's icon
; Command line: /S silent, /D=folder the install folder, /NODRIVER leaves the VR
; driver out. Uninstall.exe: /S silent, /REMOVEPRESETS also deletes
; "Profils.txt" and "Channels.txt".
; What the installer did, and why it left something out, is also written to
; "Install.log" in the install folder.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define PRODUCT "Talonix Vivezevad"
!define PUBLISHER "Talonix"
!define EXE "Talonix Vivezevad.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TalonixVivezevad"
!define DRIVER_NAME "talonix_hook"
!include "${FILES_NSH}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright Talonix"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var DriverFolder   ; where the driver went, "" when it was not installed

; Shows a line in the details and appends it to Install.log.
!macro Note text
  Push "${text}"
  Call Note
!macroend
Function Note
  Exch $0
  Push $1
  DetailPrint "$0"
  FileOpen $1 "$INSTDIR\Install.log" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWrite $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The VR runtime's folder: the first entry of "runtime" in the user's
; openvrpaths.vrpath (JSON). Out: $R0 the folder, or "" and $R1 the reason.
Function FindVrRuntime
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $R0 ""
  StrCpy $R1 ""
  StrCpy $0 "$LOCALAPPDATA\openvr\openvrpaths.vrpath"
  ${IfNot} ${FileExists} "$0"
    StrCpy $R1 "no VR runtime is registered for this user ($0 does not exist)"
    Goto done
  ${EndIf}
  ClearErrors
  FileOpen $1 "$0" r
  ${If} ${Errors}
    StrCpy $R1 "$0 cannot be read"
    Goto done
  ${EndIf}
  ; $2 state: 0 looking for "runtime", 1 before the first string of its
  ; array, 2 inside that string, 3 found, 4 no entry
  StrCpy $2 0
  ${Do}
    ClearErrors
    FileRead $1 $3
    ${IfThen} ${Errors} ${|} ${Break} ${|}
    ${If} $2 = 0
      ; drop everything up to and including the key
      StrCpy $4 0
      ${Do}
        StrCpy $R2 $3 9 $4
        ${If} $R2 == '"runtime"'
          IntOp $4 $4 + 9
          StrCpy $3 $3 "" $4
          StrCpy $2 1
          ${Break}
        ${EndIf}
        ${IfThen} $R2 == "" ${|} ${Break} ${|}
        IntOp $4 $4 + 1
      ${Loop}
      ${IfThen} $2 = 0 ${|} ${Continue} ${|}
    ${EndIf}
    ; walk the rest of the line character by character
    StrCpy $4 0
    ${Do}
      StrCpy $R2 $3 1 $4
      ${IfThen} $R2 == "" ${|} ${Break} ${|}
      IntOp $4 $4 + 1
      ${If} $2 = 1
        ${If} $R2 == '"'
          StrCpy $2 2
        ${ElseIf} $R2 == "]"
          StrCpy $2 4
          ${Break}
        ${EndIf}
      ${ElseIf} $R2 == '"'
        StrCpy $2 3
        ${Break}
      ${ElseIf} $R2 == "\"
        ; JSON escapes: \\ \/ \" stand for their second character
        StrCpy $R2 $3 1 $4
        IntOp $4 $4 + 1
        StrCpy $R0 "$R0$R2"
      ${Else}
        StrCpy $R0 "$R0$R2"
      ${EndIf}
    ${Loop}
    ${If} $2 >= 3
      ${Break}
    ${EndIf}
  ${Loop}
  FileClose $1
  ${If} $2 <> 3
    StrCpy $R0 ""
    StrCpy $R1 "no VR runtime is named in $0"
  ${ElseIf} $R0 == ""
    StrCpy $R1 "no VR runtime is named in $0"
  ${ElseIfNot} ${FileExists} "$R0\*.*"
    StrCpy $R1 "the VR runtime folder $R0 (named in $0) does not exist"
    StrCpy $R0 ""
  ${EndIf}
done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\Install.log"
  !insertmacro Note "Installing ${PRODUCT} ${VERSION} in $INSTDIR"
  ; "Profils.txt" and "Channels.txt" are the user's and never shipped, so an
  ; install over an older version keeps them.
  !insertmacro InstallAppFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "VR driver (knuckles fix)" SecDriver
  StrCpy $DriverFolder ""
  Call FindVrRuntime
  ${If} $R0 == ""
    !insertmacro Note "VR driver not installed: $R1. Install the VR runtime, start it once, then run this installer again."
    Goto driverDone
  ${EndIf}
  StrCpy $0 "$R0\drivers\${DRIVER_NAME}"
  ; A first file tells whether the drivers folder takes files, before anything
  ; of the driver is written.
  ClearErrors
  CreateDirectory "$0"
  FileOpen $1 "$0\install.tmp" w
  ${If} ${Errors}
    !insertmacro Note "VR driver not installed: the folder $0 is not writable. Copy the folder driver\${DRIVER_NAME} of the zip there by hand."
    Goto driverDone
  ${EndIf}
  FileClose $1
  Delete "$0\install.tmp"
  StrCpy $DriverFolder "$0"
  ClearErrors
  !insertmacro InstallDriverFiles
  ${If} ${Errors}
    !insertmacro Note "VR driver: some files could not be written to $0"
  ${Else}
    !insertmacro Note "VR driver installed in $0 (restart the VR runtime to load it)"
  ${EndIf}
driverDone:
  SetOutPath "$INSTDIR"
SectionEnd

Section "-Finish"
  ; A driver an earlier install put in place stays recorded for the uninstaller.
  ${If} $DriverFolder != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "TalonixDriverFolder" "$DriverFolder"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "/NODRIVER" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecDriver}
  ${EndIf}
FunctionEnd

; ---- uninstaller ---------------------------------------------------------

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  SetShellVarContext current
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "TalonixDriverFolder"
  ${If} $0 != ""
    StrCpy $DriverFolder "$0"
    !insertmacro RemoveDriverFiles
    RMDir "$0"
    DetailPrint "VR driver removed from $0"
  ${EndIf}
  !insertmacro RemoveAppFiles
  Delete "$INSTDIR\Install.log"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my presets and channel binding" UnSecPresets
  Delete "$INSTDIR\Profils.txt"
  Delete "$INSTDIR\Channels.txt"
SectionEnd

Section "-un.Folder"
  ; stays when the user's files are still in it
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "/REMOVEPRESETS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecPresets}
  ${EndIf}
FunctionEnd
