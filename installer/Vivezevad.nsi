; The Windows installer of Talonix Vivezevad: a per-user install (no
; elevation), a Start-menu shortcut, an entry in the user's list of installed
; programs and, as an option on by default, the VR driver in the VR runtime's
; drivers folder. Built by scripts/package, which passes:
;   VERSION      the release's version (the repository's VERSION file)
;   PACKAGE_DIR  the laid-out package (its "Talonix Vivezevad" and driver folders)
;   FILES_NSH    the file lists scripts/package writes for the install and removal
;   OUTFILE      the installer to make
;   ICON         the program's icon
; Command line: /S silent, /D=folder the install folder (last, unquoted),
; /NODRIVER leaves the VR driver out, /SIMULATOR installs the simulated device
; library. Uninstall.exe: /S silent, /REMOVEPRESETS also deletes "Profils.txt"
; and "Channels.txt"; it first has the program remove its registration with
; the VR runtime (--remove-vr-registration).
; What the installer did, and why it left something out, is also written to
; "Install.log" in the install folder; the uninstaller's notes go to
; "Talonix Vivezevad Uninstall.log" in the user's temporary folder.
; An install folder outside the user's profile gets permissions of its own
; (the user, SYSTEM and Administrators). The uninstaller also removes the
; files online updates added, which the companion lists in "UpdateAdded.txt";
; the companion also keeps the entry's DisplayVersion up to date.
; Exit codes: 0 done (the log says what was left out), 2 stopped because the
; running companion did not close.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestLongPathAware true
ManifestSupportedOS Win7 Win8 Win8.1 Win10

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh
!include WinMessages.nsh

!define PRODUCT "Talonix Vivezevad"
!define PUBLISHER "Talonix"
!define EXE "Talonix Vivezevad.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TalonixVivezevad"
!define DRIVER_NAME "talonix_hook"
!define DEVICE_LIBRARY "Talonix_API_x32.dll"
; The companion's main window class and its one-per-session mutex.
!define COMPANION_CLASS "TalonixSteamVRCompatibility"
!define COMPANION_MUTEX "Local\TalonixVivezevad.Companion"
; The hook library keeps this section while the VR server has it loaded.
!define DRIVER_SECTION "VEXA_SI_DATA_W"
!define UNINSTALL_LOG "$TEMP\${PRODUCT} Uninstall.log"
!include "${FILES_NSH}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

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

Var DriverFolder   ; where the driver's files are written (or removed from)
Var DriverPlaced   ; where the driver went, "" when it was not installed
Var LogFile        ; where Note appends
Var ForeignFolder  ; 1 when the install folder already held files and no program of ours

; Shows a line in the details and appends it to $LogFile.
!macro Note text
  Push "${text}"
  Call Note
!macroend
!macro UnNote text
  Push "${text}"
  Call un.Note
!macroend

; Functions both the installer and the uninstaller need, once per side.
!macro SharedFunctions un
Function ${un}Note
  Exch $0
  Push $1
  DetailPrint "$0"
  ClearErrors
  FileOpen $1 "$LogFile" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWrite $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Asks a running companion to close the way a user closes it (its window's
; close, so that it saves "last" and stops the devices), and waits until the
; process has ended: its one-per-session mutex is gone. Out: $R0 "" when no
; companion runs any more, else why not.
Function ${un}CloseCompanion
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R0 ""
  StrCpy $3 0  ; the window asked to close
  StrCpy $2 0  ; waits of 200 ms
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${COMPANION_MUTEX}") p.r0'
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $2 = 0
    ${AndIf} $3 = 0
      Push "Closing the running ${PRODUCT} (it saves its settings as when you close it)"
      Call ${un}Note
    ${EndIf}
    FindWindow $1 "${COMPANION_CLASS}"
    ${If} $1 <> 0
    ${AndIf} $1 <> $3
      System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
      StrCpy $3 $1
    ${EndIf}
    ${If} $2 >= 75
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running and did not close.$\n$\nClose it (its window, or end it in the Task Manager), then click Retry." /SD IDCANCEL IDRETRY retryClose
      StrCpy $R0 "${PRODUCT} is running and did not close"
      ${Break}
      retryClose:
      StrCpy $2 0
      StrCpy $3 0
    ${EndIf}
    Sleep 200
    IntOp $2 $2 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Whether a VR server has the driver in folder $0 loaded: the hook library
; keeps its section open while it runs, and a loaded library cannot be
; opened for writing. Out: $R0 1 or 0.
Function ${un}DriverLoaded
  Push $1
  StrCpy $R0 0
  System::Call 'kernel32::OpenFileMappingW(i 4, i 0, w "${DRIVER_SECTION}") p.r1'
  ${If} $1 <> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $R0 1
  ${ElseIf} ${FileExists} "$0\bin\win64\driver_${DRIVER_NAME}.dll"
    ClearErrors
    FileOpen $1 "$0\bin\win64\driver_${DRIVER_NAME}.dll" a
    ${If} ${Errors}
      StrCpy $R0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
  Pop $1
FunctionEnd

; Waits until no VR server has the driver in $0 loaded, asking the user to
; close the VR runtime. Out: $R0 0 when the driver may be replaced; 1 when
; it is still loaded (the user cancelled; in silent mode nobody is asked).
Function ${un}WaitForDriverUnloaded
  ${Do}
    Call ${un}DriverLoaded
    ${IfThen} $R0 = 0 ${|} ${Break} ${|}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The VR runtime is running and has the ${PRODUCT} VR driver loaded: the driver can't be replaced or removed while it runs.$\n$\nClose the VR runtime, then click Retry. Cancel leaves the driver as it is." /SD IDCANCEL IDRETRY retryDriver
    ${Break}
    retryDriver:
  ${Loop}
FunctionEnd
!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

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

; A folder outside the user's profile (/D=C:\Something) inherits what its
; parent allows, often "Authenticated Users: Modify": another account could
; put a DLL beside the program. Such a folder gets an ACL of its own, with
; nothing inherited: full control for the user, SYSTEM and Administrators.
; A folder inside the profile is the user's already and keeps what it
; inherits.
Function ProtectInstallFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrLen $0 "$PROFILE"
  StrCpy $1 "$INSTDIR" $0
  StrCpy $2 "$INSTDIR" 1 $0
  ${If} $1 == "$PROFILE"  ; compared without regard to case, as Windows does
    ${If} $2 == "\"
    ${OrIf} $2 == ""
      !insertmacro Note "$INSTDIR is inside your profile: it keeps the permissions it inherits"
      Goto protectDone
    ${EndIf}
  ${EndIf}
  ; A folder that holds other programs' files is not ours to lock down.
  ${If} $ForeignFolder = 1
    !insertmacro Note "$INSTDIR already held other files: its permissions stay as they are. Install into a folder of its own to protect it."
    Goto protectDone
  ${EndIf}
  ; the user's SID, as text for the security descriptor
  StrCpy $4 ""
  System::Call 'kernel32::GetCurrentProcess() p.r0'
  System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i.r0'  ; TOKEN_QUERY
  ${If} $0 <> 0
    System::Alloc 512
    Pop $2
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r2, i 512, *i .r3) i.r0'  ; TokenUser
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $0 <> 0
      System::Call '*$2(p .r3)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r3, *p .r1) i.r0'
      ${If} $0 <> 0
        System::Call '*$1(&w256 .r4)'
        System::Call 'kernel32::LocalFree(p r1)'
      ${EndIf}
    ${EndIf}
    System::Free $2
  ${EndIf}
  ${If} $4 == ""
    !insertmacro Note "Could not protect $INSTDIR: your account's identity could not be read. Other accounts may be able to change the files in it."
    Goto protectDone
  ${EndIf}
  ; "P": protected, nothing inherited; each entry passed on to files and folders
  StrCpy $2 "D:P(A;OICI;FA;;;$4)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r2, i 1, *p .r1, p 0) i.r0'
  ${If} $0 = 0
    !insertmacro Note "Could not protect $INSTDIR: its permissions could not be made. Other accounts may be able to change the files in it."
    Goto protectDone
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r1, *i .r0, *p .r3, *i .r0) i.r0'
  ; SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
  System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r3, p 0) i.r0'
  System::Call 'kernel32::LocalFree(p r1)'
  ${If} $0 = 0
    !insertmacro Note "$INSTDIR is outside your profile: only you, SYSTEM and Administrators may change it (no inherited permissions: $2)"
  ${Else}
    !insertmacro Note "Could not protect $INSTDIR (error $0): other accounts may be able to change the files in it."
  ${EndIf}
protectDone:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext current
  StrCpy $LogFile "$INSTDIR\Install.log"
  Call CheckForeignFolder
  CreateDirectory "$INSTDIR"
  Delete "$LogFile"
  !insertmacro Note "Installing ${PRODUCT} ${VERSION} in $INSTDIR"
  Call ProtectInstallFolder
  Call CloseCompanion
  ${If} $R0 != ""
    !insertmacro Note "Installation stopped: $R0. Nothing was changed; close it and run this installer again."
    SetErrorLevel 2
    Abort "$R0"
  ${EndIf}
  SetOutPath "$INSTDIR"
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

Section /o "Simulated devices (to try the program without devices)" SecSimulator
  ; The maker's library, put there by the user, is never replaced; the
  ; simulator an earlier install put there is.
  ClearErrors
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "TalonixSimulator"
  ${IfThen} ${Errors} ${|} StrCpy $0 0 ${|}
  ${If} ${FileExists} "$INSTDIR\${DEVICE_LIBRARY}"
  ${AndIf} $0 <> 1
    !insertmacro Note "Simulated devices not installed: $INSTDIR\${DEVICE_LIBRARY} is already there (the maker's device library) and stays."
  ${Else}
    SetOutPath "$INSTDIR"
    !insertmacro InstallSimulatorFiles
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "TalonixSimulator" 1
    !insertmacro Note "Simulated devices installed: $INSTDIR\${DEVICE_LIBRARY} simulates four devices. Replace it with the maker's ${DEVICE_LIBRARY} to use real devices."
  ${EndIf}
SectionEnd

Section "-DeviceLibrary"
  ${IfNot} ${FileExists} "$INSTDIR\${DEVICE_LIBRARY}"
    !insertmacro Note "The device library is missing: copy the maker's ${DEVICE_LIBRARY} into $INSTDIR before starting ${PRODUCT} (or run this installer again with the simulated devices to try it without devices)."
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} needs the device library of your devices' maker.$\n$\nCopy ${DEVICE_LIBRARY} into$\n$INSTDIR$\nbefore starting ${PRODUCT}." /SD IDOK
  ${EndIf}
SectionEnd

Section "VR driver (knuckles fix)" SecDriver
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
  Call WaitForDriverUnloaded
  ${If} $R0 = 1
    !insertmacro Note "VR driver left as it is in $0: the VR runtime is running and has it loaded. Close the VR runtime and run this installer again to update the driver."
    StrCpy $DriverPlaced "$0"  ; still this installation's driver, for the uninstaller
    Goto driverDone
  ${EndIf}
  ; The new driver goes to a folder of its own first and then takes the old
  ; one's place by renaming, so that the folder the VR runtime loads holds
  ; one driver, old or new, never a mix.
  StrCpy $DriverFolder "$0.new"
  RMDir /r "$DriverFolder"
  ClearErrors
  !insertmacro InstallDriverFiles
  SetOutPath "$INSTDIR"
  ${If} ${Errors}
    RMDir /r "$DriverFolder"
    !insertmacro Note "VR driver not installed: its files could not be written next to $0; the driver there is as it was."
    Goto driverDone
  ${EndIf}
  RMDir /r "$0.old"
  ClearErrors
  Rename "$0" "$0.old"
  ${If} ${Errors}
    RMDir /r "$DriverFolder"
    !insertmacro Note "VR driver left as it is in $0: it could not be moved aside (is the VR runtime running?)."
    Goto driverDone
  ${EndIf}
  ClearErrors
  Rename "$DriverFolder" "$0"
  ${If} ${Errors}
    Rename "$0.old" "$0"
    RMDir /r "$DriverFolder"
    !insertmacro Note "VR driver left as it is in $0: the new driver could not be moved into place."
    Goto driverDone
  ${EndIf}
  RMDir /r "$0.old"
  StrCpy $DriverPlaced "$0"
  !insertmacro Note "VR driver installed in $0 (restart the VR runtime to load it)"
driverDone:
  SetOutPath "$INSTDIR"
SectionEnd

Section "-Finish"
  ; A driver an earlier install put in place stays recorded for the uninstaller.
  ${If} $DriverPlaced != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "TalonixDriverFolder" "$DriverPlaced"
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
  ; The simulator stays chosen once it was.
  ClearErrors
  ReadRegDWORD $2 HKCU "${UNINSTALL_KEY}" "TalonixSimulator"
  ${IfThen} ${Errors} ${|} StrCpy $2 0 ${|}
  ClearErrors
  ${GetOptions} "$0" "/SIMULATOR" $1
  ${IfNot} ${Errors}
  ${OrIf} $2 = 1
    !insertmacro SelectSection ${SecSimulator}
  ${EndIf}
FunctionEnd

; Sets $ForeignFolder: whether the install folder already exists with files
; in it but no program of ours (an upgrade's folder is ours).
Function CheckForeignFolder
  Push $0
  Push $1
  StrCpy $ForeignFolder 0
  ${If} ${FileExists} "$INSTDIR\*.*"
  ${AndIfNot} ${FileExists} "$INSTDIR\${EXE}"
    FindFirst $0 $1 "$INSTDIR\*.*"
    ${DoWhile} $1 != ""
      ${If} $1 != "."
      ${AndIf} $1 != ".."
        StrCpy $ForeignFolder 1
        ${Break}
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; ---- uninstaller ---------------------------------------------------------

; Whether $R9 may name a file of the install folder: not empty, no drive, no
; root, no "." or ".." part, no wildcard (Delete would take it as one).
; Out: $R8 1 or 0.
Function un.IsInstallRelative
  Push $R7
  Push $R6
  Push $R5
  StrCpy $R8 0
  ${If} $R9 == ""
    Goto checked
  ${EndIf}
  ; every part between separators ("/" is one too), framed by separators
  StrCpy $R6 "\"
  StrCpy $R7 0
  ${Do}
    StrCpy $R5 $R9 1 $R7
    ${IfThen} $R5 == "" ${|} ${Break} ${|}
    ${If} $R5 == ":"
    ${OrIf} $R5 == "*"
    ${OrIf} $R5 == "?"
      Goto checked
    ${EndIf}
    ${IfThen} $R5 == "/" ${|} StrCpy $R5 "\" ${|}
    StrCpy $R6 "$R6$R5"
    IntOp $R7 $R7 + 1
  ${Loop}
  StrCpy $R6 "$R6\"
  StrCpy $R7 0
  ${Do}
    StrCpy $R5 $R6 2 $R7
    ${IfThen} $R5 == "" ${|} ${Break} ${|}
    ${IfThen} $R5 == "\\" ${|} Goto checked ${|}
    StrCpy $R5 $R6 3 $R7
    ${IfThen} $R5 == "\.\" ${|} Goto checked ${|}
    StrCpy $R5 $R6 4 $R7
    ${IfThen} $R5 == "\..\" ${|} Goto checked ${|}
    IntOp $R7 $R7 + 1
  ${Loop}
  StrCpy $R8 1
checked:
  Pop $R5
  Pop $R6
  Pop $R7
FunctionEnd

; The files online updates added, which the companion lists in
; "UpdateAdded.txt" (UTF-16LE, a path relative to the install folder a line),
; and the folders made for them once empty. Only files inside the install
; folder go: anyone who may write the folder may edit the list.
Function un.RemoveUpdateAddedFiles
  Push $0
  Push $1
  Push $2
  Push $R8
  Push $R9
  StrCpy $0 "$INSTDIR\UpdateAdded.txt"
  ${IfNot} ${FileExists} "$0"
    Goto addedDone
  ${EndIf}
  ClearErrors
  FileOpen $1 "$0" r
  ${If} ${Errors}
    !insertmacro UnNote "Could not read $0: files added by online updates stay in $INSTDIR"
    Goto addedDone
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $1 $R9
    ${IfThen} ${Errors} ${|} ${Break} ${|}
    ${Do}
      StrCpy $2 $R9 1 -1
      ${If} $2 == "$\r"
      ${OrIf} $2 == "$\n"
        StrCpy $R9 $R9 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    ${IfThen} $R9 == "" ${|} ${Continue} ${|}
    Call un.IsInstallRelative
    ${If} $R8 <> 1
      !insertmacro UnNote "Not removing $R9 (listed in $0): not a file of this installation"
      ${Continue}
    ${EndIf}
    Delete "$INSTDIR\$R9"
    !insertmacro UnNote "Removed $INSTDIR\$R9 (added by an online update)"
    ${GetParent} "$INSTDIR\$R9" $2
    ${DoWhile} $2 != "$INSTDIR"
      ${IfThen} $2 == "" ${|} ${Break} ${|}
      RMDir "$2"  ; stays when something else is in it
      ${GetParent} "$2" $2
    ${Loop}
  ${Loop}
  FileClose $1
  Delete "$0"
addedDone:
  Pop $R9
  Pop $R8
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  SetShellVarContext current
  StrCpy $LogFile "${UNINSTALL_LOG}"
  Delete "$LogFile"
  !insertmacro UnNote "Removing ${PRODUCT} from $INSTDIR"
  Call un.CloseCompanion
  ${If} $R0 != ""
    !insertmacro UnNote "Removal stopped: $R0. Nothing was removed; close it and run the uninstaller again."
    SetErrorLevel 2
    Abort "$R0"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "TalonixDriverFolder"
  ${If} $0 != ""
    Call un.WaitForDriverUnloaded
    ${If} $R0 = 1
      !insertmacro UnNote "VR driver left in $0: the VR runtime is running and has it loaded. Close the VR runtime, then delete that folder."
    ${Else}
      StrCpy $DriverFolder "$0"
      !insertmacro RemoveDriverFiles
      RMDir "$0"
      !insertmacro UnNote "VR driver removed from $0"
    ${EndIf}
  ${EndIf}
  ; the program's registration with the VR runtime, removed by the program
  ; itself while it is still there: 0 removed (or none), 1 runtime not reached
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    ExecWait '"$INSTDIR\${EXE}" --remove-vr-registration' $1
    ${If} ${Errors}
      !insertmacro UnNote "The VR runtime registration was not removed: the program did not start."
    ${ElseIf} $1 = 0
      !insertmacro UnNote "VR runtime registration removed (or there was none)"
    ${Else}
      !insertmacro UnNote "The VR runtime registration was not removed (code $1): the VR runtime could not be reached. It lists ${PRODUCT} until removed in its settings."
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\Talonix Vivezevad.vrmanifest"
  ; what online updates leave: files renamed away to be deleted at the next
  ; start, their list, and the remains of an interrupted download
  Delete "$INSTDIR\*.del"
  Delete "$INSTDIR\Animation\*.del"
  Delete "$INSTDIR\ToDelete.txt"
  Delete "$INSTDIR\update.rar"
  RMDir /r "$INSTDIR\update"
  Call un.RemoveUpdateAddedFiles
  !insertmacro RemoveAppFiles
  ; the device library only when it is the simulator an install put there
  ClearErrors
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "TalonixSimulator"
  ${IfThen} ${Errors} ${|} StrCpy $0 0 ${|}
  ${If} $0 = 1
    !insertmacro RemoveSimulatorFiles
  ${ElseIf} ${FileExists} "$INSTDIR\${DEVICE_LIBRARY}"
    !insertmacro UnNote "Kept $INSTDIR\${DEVICE_LIBRARY}: the maker's device library, which ${PRODUCT} did not install."
  ${EndIf}
  Delete "$INSTDIR\Install.log"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; "Start with Windows", and Task Manager's switch for it
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${PRODUCT}"
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my presets and channel binding" UnSecPresets
  Delete "$INSTDIR\Profils.txt"
  Delete "$INSTDIR\Channels.txt"
  Delete "$INSTDIR\Settings.txt"
SectionEnd

Section "-un.Folder"
  ; stays when the user's files are still in it
  RMDir "$INSTDIR"
  !insertmacro UnNote "${PRODUCT} removed"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "/REMOVEPRESETS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecPresets}
  ${EndIf}
FunctionEnd
