; Orvado's Windows installer. scripts/build-windows runs
;   makensis -DVERSION=x.y.z -DPROGRAM=dir -DSIMULATOR=dir -DEXAMPLES=dir -DOUTFILE=file orvado.nsi
; where the folders are those staged by `cmake --install --component` (cmake/WindowsPackaging.cmake).
;
; The program goes to Program Files; the working folder (C:\ProgramData\Orvado by default) gets
; Data\ and Data\Commande\, the example settings when it has none, and write access for every
; user; the Start-menu shortcut starts Orvado in it. Uninstalling removes the program and keeps
; the working folder: settings, reference tables, order and trace are the pharmacy's.
;
; For technicians: setup.exe /S [/DONNEES=folder] [/SIMULATEUR] [/D=program folder]
; (/D= last, without quotes), uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvado"
!define ORVADO_KEY "Software\Orvado"

Name "Orvado ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Orvado"
InstallDirRegKey HKLM "${ORVADO_KEY}" "InstallDir"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "Orvado"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation d'Orvado"
VIAddVersionKey /LANG=1036 "LegalCopyright" "Orvado"

; The working folder.
Var Donnees

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "Dossier de travail"
!define MUI_PAGE_HEADER_SUBTEXT "Le dossier où Orvado lit ses réglages et écrit la commande."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Orvado lit Data\Parametres.ini et les tables de référence dans ce dossier et y écrit la commande (Data\Commande\Commandes.txt) et trace.txt. Tous les utilisateurs pourront y écrire. Un dossier existant est conservé tel quel, réglages compris."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Dossier de travail"
!define MUI_DIRECTORYPAGE_VARIABLE $Donnees
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Section "Orvado" SecProgramme
  SectionIn RO
  SetShellVarContext all
  SetRegView 64

  SetOutPath "$INSTDIR"
  File /r "${PROGRAM}/*"
  ; The demo's reference tables and the example settings, for trying the program only.
  SetOutPath "$INSTDIR\exemples"
  File "${EXAMPLES}/Data/*.*"

  CreateDirectory "$Donnees\Data\Commande"
  ${IfNot} ${FileExists} "$Donnees\Data\Parametres.ini"
    CopyFiles /SILENT "$INSTDIR\exemples\Parametres.ini" "$Donnees\Data\Parametres.ini"
  ${EndIf}
  ; The staff, not administrators, write the order and the trace: Users (by SID, whatever the
  ; system's language) may change everything in the working folder.
  nsExec::ExecToLog 'icacls "$Donnees" /grant *S-1-5-32-545:(OI)(CI)M /T /Q'
  Pop $0
  ${If} $0 != 0
    DetailPrint "icacls a échoué ($0) : droits d'écriture de $Donnees à vérifier"
  ${EndIf}

  ; A shortcut's working folder is the output path when it is made.
  SetOutPath "$Donnees"
  CreateShortcut "$SMPROGRAMS\Orvado.lnk" "$INSTDIR\Orvado.exe" "" "$INSTDIR\Orvado.exe" 0 \
      SW_SHOWNORMAL "" "Orvado, dossier de travail $Donnees"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${ORVADO_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${ORVADO_KEY}" "DossierTravail" "$Donnees"
  ; The entry of "Apps" (Programs and Features).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orvado"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvado.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvado"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Simulateur de Gestion (outil d'essai)" SecSimulateur
  SetOutPath "$INSTDIR"
  File "${SIMULATOR}/gestion_simulator.exe"
  SetOutPath "$INSTDIR\exemples"
  File "${SIMULATOR}/exemples/pieces.txt"
SectionEnd

Section "-Taille"
  SetRegView 64
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

LangString DESC_Programme ${LANG_FRENCH} "Le programme, son dossier de travail et son raccourci."
LangString DESC_Simulateur ${LANG_FRENCH} "Un serveur de Gestion simulé, pour essayer Orvado sans la Gestion de la pharmacie."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgramme} $(DESC_Programme)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSimulateur} $(DESC_Simulateur)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ; The working folder of an earlier installation, or C:\ProgramData\Orvado.
  ReadRegStr $Donnees HKLM "${ORVADO_KEY}" "DossierTravail"
  ${If} $Donnees == ""
    StrCpy $Donnees "$APPDATA\Orvado"
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DONNEES=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    StrCpy $Donnees $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SIMULATEUR" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSimulateur}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\Orvado.lnk"
  Delete "$INSTDIR\Orvado.exe"
  Delete "$INSTDIR\gestion_simulator.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\LISEZMOI.txt"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\exemples"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when nothing else was put there.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${ORVADO_KEY}"
  ; The working folder stays, untouched.
SectionEnd
