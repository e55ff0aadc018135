; Orvado's Windows installer. scripts/build-windows runs
;   makensis -DVERSION=x.y.z -DPROGRAM=dir -DSIMULATOR=dir -DEXAMPLES=dir -DOUTFILE=file orvado.nsi
; where the folders are those staged by `cmake --install --component` (cmake/WindowsPackaging.cmake).
;
; The program goes to Program Files; the working folder (C:\ProgramData\Orvado by default) gets
; Data\ and Data\Commande\, the example settings when it has none, and write access for every
; user; the Start-menu shortcut starts Orvado in it. Uninstalling removes the program and keeps
; the working folder: settings, reference tables, order and trace are the pharmacy's.
;
; The page "Serveur de Gestion", or /GESTION=adresse:port, writes GestionServerIP and
; GestionServerPort of [General] in Data\Parametres.ini, and nothing else of it; an empty address
; leaves the file as it is.
;
; For technicians: setup.exe /S [/DONNEES=folder] [/GESTION=adresse:port] [/SIMULATEUR]
; [/D=program folder] (/D= last, without quotes), uninstall.exe /S.
;
; Optional defines: -DICON=orvado.ico (installer and uninstaller icon), -DSIGN=command (run on
; the installer and on the uninstaller once each is written, the file's path as its argument).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include nsDialogs.nsh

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

!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

; The working folder.
Var Donnees
; The Gestion server's address and port to write; nothing is written while the address is empty.
Var GestionAdresse
Var GestionPort
; The working folder whose settings the Gestion page was filled from.
Var GestionLu
Var AdresseChamp
Var PortChamp

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "Dossier de travail"
!define MUI_PAGE_HEADER_SUBTEXT "Le dossier où Orvado lit ses réglages et écrit la commande."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Orvado lit Data\Parametres.ini et les tables de référence dans ce dossier et y écrit la commande (Data\Commande\Commandes.txt) et trace.txt. Tous les utilisateurs pourront y écrire. Un dossier existant est conservé tel quel, réglages compris."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Dossier de travail"
!define MUI_DIRECTORYPAGE_VARIABLE $Donnees
!insertmacro MUI_PAGE_DIRECTORY
Page custom GestionPage GestionPageLeave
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
  CreateDirectory "$Donnees\Data\Historique"
  ${IfNot} ${FileExists} "$Donnees\Data\Parametres.ini"
    CopyFiles /SILENT "$INSTDIR\exemples\Parametres.ini" "$Donnees\Data\Parametres.ini"
  ${EndIf}
  Call EcrireGestion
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Orvado.exe,0"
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
  ${GetOptions} $R0 "/GESTION=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != ""
    ; adresse:port, split at the last colon.
    StrLen $R2 $R1
    ${Do}
      IntOp $R2 $R2 - 1
      ${IfThen} $R2 < 0 ${|} ${ExitDo} ${|}
      StrCpy $R3 $R1 1 $R2
      ${IfThen} $R3 == ":" ${|} ${ExitDo} ${|}
    ${Loop}
    ${If} $R2 < 0
      StrCpy $GestionAdresse $R1
      StrCpy $GestionPort ""
    ${Else}
      StrCpy $GestionAdresse $R1 $R2
      IntOp $R2 $R2 + 1
      StrCpy $GestionPort $R1 "" $R2
    ${EndIf}
    Call ValiderGestion
    Pop $R3
    ${If} $R3 != ""
      MessageBox MB_ICONSTOP "/GESTION=$R1 : $R3" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SIMULATEUR" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSimulateur}
  ${EndIf}
FunctionEnd

; Pushes "" when $GestionAdresse and $GestionPort may be written (or the address is empty: nothing
; is), else what is wrong with them.
Function ValiderGestion
  ${If} $GestionAdresse == ""
    Push ""
    Return
  ${EndIf}
  StrLen $1 $GestionPort
  ${If} $1 < 1
    Push "le port doit être un nombre de 1 à 65535."
    Return
  ${EndIf}
  ${For} $2 0 $1
    StrCpy $3 $GestionPort 1 $2
    ${IfThen} $3 == "" ${|} ${Continue} ${|}
    StrCpy $5 0
    ${For} $6 0 9
      ${IfThen} $3 == $6 ${|} StrCpy $5 1 ${|}
    ${Next}
    ${If} $5 == 0
      Push "le port doit être un nombre de 1 à 65535."
      Return
    ${EndIf}
  ${Next}
  ; Without its leading zeros, which IntOp would read as octal.
  ${DoWhile} $GestionPort != "0"
    StrCpy $3 $GestionPort 1
    ${IfThen} $3 != "0" ${|} ${ExitDo} ${|}
    StrCpy $GestionPort $GestionPort "" 1
  ${Loop}
  ${IfThen} $GestionPort == "" ${|} StrCpy $GestionPort "0" ${|}
  StrLen $2 $GestionPort
  IntOp $1 $GestionPort + 0
  ${If} $2 > 5
  ${OrIf} $1 < 1
  ${OrIf} $1 > 65535
    Push "le port doit être un nombre de 1 à 65535."
    Return
  ${EndIf}
  Push ""
FunctionEnd

Function GestionPage
  ; The values of the chosen working folder's settings, or empty when it has none yet; kept when
  ; the technician comes back to the page for the same folder.
  ${If} $GestionLu != $Donnees
  ${OrIf} $GestionLu == ""
    ReadINIStr $GestionAdresse "$Donnees\Data\Parametres.ini" "General" "GestionServerIP"
    ReadINIStr $GestionPort "$Donnees\Data\Parametres.ini" "General" "GestionServerPort"
    StrCpy $GestionLu $Donnees
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Serveur de Gestion" "Où Orvado demande les pièces à télétransmettre."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "L'adresse (ou le nom) et le port UDP du serveur de Gestion de la pharmacie, écrits dans Data\Parametres.ini. Une adresse vide laisse le fichier tel quel ; ses autres réglages sont toujours conservés."
  Pop $0
  ${NSD_CreateLabel} 0 50u 60u 12u "Adresse :"
  Pop $0
  ${NSD_CreateText} 64u 48u 160u 12u $GestionAdresse
  Pop $AdresseChamp
  ${NSD_CreateLabel} 0 70u 60u 12u "Port :"
  Pop $0
  ${NSD_CreateNumber} 64u 68u 50u 12u $GestionPort
  Pop $PortChamp
  ${NSD_Edit_SetTextLimit} $PortChamp 5
  nsDialogs::Show
FunctionEnd

Function GestionPageLeave
  ${NSD_GetText} $AdresseChamp $GestionAdresse
  ${NSD_GetText} $PortChamp $GestionPort
  Call ValiderGestion
  Pop $0
  ${If} $0 != ""
    MessageBox MB_ICONEXCLAMATION "Port du serveur de Gestion : $0"
    Abort
  ${EndIf}
FunctionEnd

; The line's text without its line end, and that end ("" on a last line without one).
; In: $R0 the line as read. Out: $R1 text, $R2 end.
Function CouperFinDeLigne
  StrCpy $R1 $R0
  StrCpy $R2 ""
  ${Do}
    StrCpy $R3 $R1 1 -1
    ${If} $R3 == "$\r"
    ${OrIf} $R3 == "$\n"
      StrCpy $R2 "$R3$R2"
      StrCpy $R1 $R1 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
FunctionEnd

; $R3 without the spaces and tabs around it.
Function Rogner
  ${Do}
    StrCpy $R7 $R3 1
    ${If} $R7 == " "
    ${OrIf} $R7 == "$\t"
      StrCpy $R3 $R3 "" 1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $R7 $R3 1 -1
    ${If} $R7 == " "
    ${OrIf} $R7 == "$\t"
      StrCpy $R3 $R3 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
FunctionEnd

; The key of an "key=value" line, spaces around it removed. In: $R1. Out: $R4 ("" for none).
Function CleDeLigne
  StrCpy $R4 ""
  StrLen $R5 $R1
  StrCpy $R6 0
  ${DoWhile} $R6 < $R5
    StrCpy $R7 $R1 1 $R6
    ${If} $R7 == "="
      StrCpy $R4 $R1 $R6
      StrCpy $R3 $R4
      Call Rogner
      StrCpy $R4 $R3
      ${ExitDo}
    ${EndIf}
    IntOp $R6 $R6 + 1
  ${Loop}
FunctionEnd

; The keys of [General] not met in it yet, written before what follows the section.
!macro ClesManquantes
  ${If} $R8 == 0
    FileWrite $9 "GestionServerIP=$GestionAdresse$\r$\n"
    StrCpy $R8 1
  ${EndIf}
  ${If} $R9 == 0
    FileWrite $9 "GestionServerPort=$GestionPort$\r$\n"
    StrCpy $R9 1
  ${EndIf}
!macroend

; Writes GestionServerIP and GestionServerPort of [General] when an address was given: their
; lines are replaced (or added to the section, or the section added at the end); every other
; line of the file is copied as it is, its line ends included.
Function EcrireGestion
  ${If} $GestionAdresse == ""
    Return
  ${EndIf}
  StrCpy $0 "$Donnees\Data\Parametres.ini"
  GetTempFileName $1 "$Donnees\Data"
  ClearErrors
  FileOpen $9 $1 w
  ${If} ${Errors}
    DetailPrint "Impossible d'écrire dans $Donnees\Data : serveur de Gestion non enregistré"
    SetErrors
    Return
  ${EndIf}
  StrCpy $R8 0  ; GestionServerIP written
  StrCpy $R9 0  ; GestionServerPort written
  StrCpy $2 0   ; in [General]
  StrCpy $3 0   ; [General] met
  StrCpy $4 "$\r$\n"  ; the end of the last line read
  ClearErrors
  FileOpen $8 $0 r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $8 $R0
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      Call CouperFinDeLigne
      StrCpy $4 $R2
      StrCpy $R3 $R1
      Call Rogner
      StrCpy $R3 $R3 1
      ${If} $R3 == "["
        ${If} $2 == 1
          !insertmacro ClesManquantes
        ${EndIf}
        StrCpy $R3 $R1
        Call Rogner
        ${If} $R3 == "[General]"
          StrCpy $2 1
          StrCpy $3 1
        ${Else}
          StrCpy $2 0
        ${EndIf}
      ${ElseIf} $2 == 1
        Call CleDeLigne
        ${If} $R4 == "GestionServerIP"
        ${AndIf} $R8 == 0
          StrCpy $R0 "GestionServerIP=$GestionAdresse$R2"
          StrCpy $R8 1
        ${ElseIf} $R4 == "GestionServerPort"
        ${AndIf} $R9 == 0
          StrCpy $R0 "GestionServerPort=$GestionPort$R2"
          StrCpy $R9 1
        ${EndIf}
      ${EndIf}
      FileWrite $9 $R0
    ${Loop}
    FileClose $8
  ${EndIf}
  ${If} $2 == 1
  ${OrIf} $3 == 0
    ${If} $R8 == 0
    ${OrIf} $R9 == 0
      ; After a last line without a line end.
      ${IfThen} $4 == "" ${|} FileWrite $9 "$\r$\n" ${|}
      ${IfThen} $3 == 0 ${|} FileWrite $9 "[General]$\r$\n" ${|}
      !insertmacro ClesManquantes
    ${EndIf}
  ${EndIf}
  FileClose $9
  Delete $0
  Rename $1 $0
  DetailPrint "Serveur de Gestion : $GestionAdresse, port $GestionPort"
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
