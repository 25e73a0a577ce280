; The Windows installer: the editor for the current user, without
; administrator rights, in %LOCALAPPDATA%\Programs\Brindlewick Map Editor,
; with a Start-menu entry and an entry in the system's list of programs.
; package.sh windows builds it from the folder it zips:
;   makensis -DVERSION=0.3.0 -DSTAGE=<that folder> -DFILES=<files.nsh>
;            -DICON=<program.ico> -DOUTFILE=<setup.exe> installer.nsi
; FILES defines INSTALL_FILES and REMOVE_FILES, every file of STAGE but
; data\settings.ini in a fixed order, so the installer repeats byte for byte
; and the uninstaller removes only what was installed.
; A 64-bit installer, like the program: it runs where the program does.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!define NAME "Brindlewick Map Editor"
!define PUBLISHER "The Brindlewick map editor developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrindlewickMapEditor"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${NAME}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey FileDescription "${NAME} ${VERSION} setup"
VIAddVersionKey LegalCopyright "2026 ${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartEditor
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; Call with two paths pushed; leaves 1 on the stack if the files hold the
; same bytes, 0 if not or if either cannot be read.
Function SameBytes
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $7 0
  ClearErrors
  FileOpen $2 $0 r
  ${IfNot} ${Errors}
    FileOpen $3 $1 r
    ${IfNot} ${Errors}
      FileSeek $2 0 END $4
      FileSeek $3 0 END $5
      ${If} $4 = $5
        FileSeek $2 0 SET
        FileSeek $3 0 SET
        StrCpy $7 1
        ${DoWhile} $4 > 0
          FileReadByte $2 $5
          FileReadByte $3 $6
          ${If} $5 <> $6
            StrCpy $7 0
            ${Break}
          ${EndIf}
          IntOp $4 $4 - 1
        ${Loop}
      ${EndIf}
      FileClose $3
    ${EndIf}
    FileClose $2
  ${EndIf}
  StrCpy $1 $7
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Exch $1
FunctionEnd

; The finish page's "Run": in the program's folder, as the shortcut does.
Function StartEditor
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\map_editor.exe"'
FunctionEnd

Section
  !insertmacro INSTALL_FILES

  ; settings.ini is the user's. It gets this version's defaults only when
  ; it is missing or still holds the defaults the last install left in
  ; settings.default.ini; without that record it is kept as it is.
  SetOutPath "$INSTDIR\data"
  StrCpy $0 1
  ${If} ${FileExists} "$INSTDIR\data\settings.ini"
    StrCpy $0 0
    ${If} ${FileExists} "$INSTDIR\data\settings.default.ini"
      Push "$INSTDIR\data\settings.ini"
      Push "$INSTDIR\data\settings.default.ini"
      Call SameBytes
      Pop $0
    ${EndIf}
  ${EndIf}
  ${If} $0 = 1
    File "/oname=settings.ini" "${STAGE}/data/settings.ini"
  ${EndIf}
  File "/oname=settings.default.ini" "${STAGE}/data/settings.ini"

  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the current output folder: the editor
  ; opens data\ and system\ from there.
  SetOutPath "$INSTDIR"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\map_editor.exe" "" "$INSTDIR\map_editor.exe" 0 SW_SHOWNORMAL "" \
    "Paint tile maps"

  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\map_editor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

; Everything the installer put there goes, the settings too, changed or
; not: the folder is the program's. Files the user added stay, and so does
; the folder then; nothing is removed by pattern, so an install into a
; folder of other things (/D=C:\Games) cannot take them along.
Section Uninstall
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro REMOVE_FILES
  Delete "$INSTDIR\data\settings.ini"
  Delete "$INSTDIR\data\settings.default.ini"
  RMDir "$INSTDIR\data"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
