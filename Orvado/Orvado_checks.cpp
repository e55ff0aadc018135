#include "Orvado_checks.h"

#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "lstring_manager_unit.h"
#include "ltextfile_unit.h"
#include "ltrace_unit.h"

namespace {

// The grid whose "Qté" column the quantity function serves: a colour function is a plain
// function, without object.
TMyStringGrid* QuantityGrid = nullptr;

constexpr int32_t CONST_QUANTITE_MAX_DIGITS = 4;  // 9999

// A whole number above 9999, which no simple type tells. Its hint is set here, since the grid
// does not use the hint of a colour function.
TColor QuantiteTropGrande(int32_t ACol, int32_t ARow) {
  if (QuantityGrid == nullptr) return CONST_NO_COLOR;
  const std::string v = SM->MonTrim(QuantityGrid->GetCell(ACol, ARow), ' ');
  // Integers have no leading zero, so more than four digits is more than 9999.
  if (!SM->IsAInteger(v) || v[0] == '-' ||
      static_cast<int32_t>(v.size()) <= CONST_QUANTITE_MAX_DIGITS) {
    return CONST_NO_COLOR;
  }
  const std::string hint = QuantityGrid->GetCellHint(ACol, ARow);
  if (hint.find(CONST_HINT_QUANTITE_INVALIDE) == std::string::npos) {
    QuantityGrid->SetCellHint(
        ACol, ARow,
        hint.empty() ? CONST_HINT_QUANTITE_INVALIDE : hint + "-" + CONST_HINT_QUANTITE_INVALIDE);
  }
  return CONST_COULEUR_INVALIDE;
}

TQuadrupletTypeSimpleColorHintContrainte Constraint(TTypesSimples AType, TColor AColor,
                                                    const char* AHint,
                                                    TExternalColorConstraint AFunc = nullptr) {
  TQuadrupletTypeSimpleColorHintContrainte k;
  k.TheTypeSimple = AType;
  k.TheColor = AColor;
  k.TheHint = AHint;
  k.TheCallbackExternalColorConstraint = AFunc;
  return k;
}

// A table the check can query: present, with the field it looks up among the titles of its
// first line. Any other table would raise an error at every query of every cell.
bool TableFound(const char* AFileName, const char* AField, const char* ACheck) {
  std::string problem;
  if (!std::filesystem::exists(AFileName)) {
    problem = "absente";
  } else {
    const std::vector<std::string> lines = ReadTextFileLines(AFileName);
    const std::vector<std::string> titles =
        lines.empty() ? std::vector<std::string>() : SM->SplitFields(lines[0], ';');
    if (std::find(titles.begin(), titles.end(), AField) == titles.end()) {
      problem = std::string("illisible (pas de champ ") + AField + ")";
    }
  }
  if (problem.empty()) return true;
  // The window is created before the trace window, which would drop the line: it is written
  // once the event loop runs.
  QTimer::singleShot(0, [AFileName, ACheck, problem] {
    M->Warning("Orvado_checks: table de référence " + problem + ", contrôle des", ACheck,
               "désactivé :", AFileName);
  });
  return false;
}

std::string Count(int32_t AN, const std::string& ASingular, const std::string& APlural) {
  return std::to_string(AN) + " " + (AN > 1 ? APlural : ASingular);
}

}  // namespace

TOrderChecks::TOrderChecks(TMyStringGrid* AGrid) : FGrid(AGrid) {
  if (FGrid == nullptr) return;
  FCipCol = FGrid->GetColIndex("CIP");
  FQteCol = FGrid->GetColIndex("Qté");
  if (FCipCol < 0 || FQteCol < 0) return;
  QuantityGrid = FGrid;
  FPsychotropes = TableFound(CONST_PSYCHOTROPES_FILENAME, "Cip", "psychotropes");
  FStupefiants = TableFound(CONST_STUPEFIANTS_FILENAME, "Cip", "stupéfiants");

  // In list order: a later constraint that applies wins the background, so a narcotic that is
  // also psychotropic is orange, and a code that is no valid CIP is red whatever the tables say.
  TColorConstraintList cip;
  if (FPsychotropes) {
    cip.push_back(Constraint(tsPsychotrope, CONST_COULEUR_PSYCHOTROPE, CONST_HINT_PSYCHOTROPE));
  }
  if (FStupefiants) {
    cip.push_back(Constraint(tsStupefiant, CONST_COULEUR_STUPEFIANT, CONST_HINT_STUPEFIANT));
  }
  cip.push_back(Constraint(tsNotCIPNotEmpty, CONST_COULEUR_INVALIDE, CONST_HINT_CIP_INVALIDE));
  // An empty quantity is left alone, like an empty CIP: the grid always ends with an empty row.
  const TColorConstraintList qte = {
      Constraint(tsNotIntegerNotEmpty, CONST_COULEUR_INVALIDE, CONST_HINT_QUANTITE_INVALIDE),
      Constraint(tsNegativeInteger, CONST_COULEUR_INVALIDE, CONST_HINT_QUANTITE_INVALIDE),
      Constraint(tsSpecificColorByExternalFunction, CONST_COULEUR_INVALIDE,
                 CONST_HINT_QUANTITE_INVALIDE, QuantiteTropGrande),
  };
  // Row 0 too: rows added later take their constraints from it.
  for (int32_t r = 0; r < FGrid->GetRowCount(); ++r) {
    for (const auto& k : cip) FGrid->AddColorConstraint(FCipCol, r, k);
    for (const auto& k : qte) FGrid->AddColorConstraint(FQteCol, r, k);
  }
  FGrid->ExecuteColorConstraints(FCipCol);
  FGrid->ExecuteColorConstraints(FQteCol);

  // The grid refreshes a cell's colours when it is left; while it is being edited, the text
  // changes under the same cell, so refresh it at each change as well.
  if (TStringGrid* g = FGrid->GetGrid()) {
    FWrappedOnSetEditText = g->OnSetEditText;
    g->OnSetEditText = [this](TStringGrid* ASender, int32_t ACol, int32_t ARow,
                              const std::string& AValue) {
      if (FWrappedOnSetEditText) FWrappedOnSetEditText(ASender, ACol, ARow, AValue);
      if (ACol == FCipCol || ACol == FQteCol) {
        FGrid->InitColors(ACol, ARow);
        FGrid->ExecuteColorConstraints(ACol, ARow);
      }
    };
  }
}

TOrderChecks::~TOrderChecks() {
  if (QuantityGrid == FGrid) QuantityGrid = nullptr;
  if (FGrid == nullptr || FCipCol < 0 || FQteCol < 0) return;
  if (TStringGrid* g = FGrid->GetGrid()) g->OnSetEditText = FWrappedOnSetEditText;
  FGrid->InitColColorConstraints();
  FGrid->InitColors();
  FGrid->ExecuteColorConstraints();
}

void TOrderChecks::BeginRows() {
  if (FGrid != nullptr) FGrid->BeginUpdate();
}

void TOrderChecks::EndRows() {
  if (FGrid != nullptr) FGrid->EndUpdate();
}

bool TOrderChecks::Applies(const TQuadrupletTypeSimpleColorHintContrainte& AConstraint,
                           int32_t ACol, int32_t ARow) {
  if (AConstraint.TheTypeSimple == tsSpecificColorByExternalFunction) {
    return AConstraint.TheCallbackExternalColorConstraint != nullptr &&
           AConstraint.TheCallbackExternalColorConstraint(ACol, ARow) != CONST_NO_COLOR;
  }
  return SM->CheckType(FGrid->GetCell(ACol, ARow), AConstraint.TheTypeSimple);
}

TOrderFlags TOrderChecks::CountFlags() {
  TOrderFlags flags;
  if (FGrid == nullptr || FCipCol < 0 || FQteCol < 0) return flags;
  for (int32_t r = FGrid->GetFixedRows(); r < FGrid->GetRowCount(); ++r) {
    if (FGrid->GetCell(FCipCol, r).empty()) continue;
    bool cipInvalide = false, stupefiant = false, psychotrope = false, quantite = false;
    for (const int32_t c : {FCipCol, FQteCol}) {
      const TColorConstraintList* list = FGrid->GetCellColorConstraints(c, r);
      if (list == nullptr) continue;
      for (const auto& k : *list) {
        if (!Applies(k, c, r)) continue;
        cipInvalide |= k.TheHint == CONST_HINT_CIP_INVALIDE;
        stupefiant |= k.TheHint == CONST_HINT_STUPEFIANT;
        psychotrope |= k.TheHint == CONST_HINT_PSYCHOTROPE;
        quantite |= k.TheHint == CONST_HINT_QUANTITE_INVALIDE;
      }
    }
    flags.CipInvalide += cipInvalide;
    flags.Stupefiant += stupefiant;
    flags.Psychotrope += psychotrope;
    flags.QuantiteInvalide += quantite;
    flags.Lines += cipInvalide || stupefiant || psychotrope || quantite;
  }
  return flags;
}

void TOrderChecks::ReportSave(const TOrderFlags& AFlags) {
  if (AFlags.Lines == 0) return;
  M->Warning(
      "Orvado_checks:Sauvegarder :", Count(AFlags.Lines, "ligne signalée :", "lignes signalées :"),
      Count(AFlags.CipInvalide, "CIP invalide,", "CIP invalides,"),
      Count(AFlags.Stupefiant, "stupéfiant,", "stupéfiants,"),
      Count(AFlags.Psychotrope, "psychotrope,", "psychotropes,"),
      Count(AFlags.QuantiteInvalide, "quantité invalide", "quantités invalides"));
}
