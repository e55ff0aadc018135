// Order checks of the main window's grid ([Affichage] ControleLignes=1): colour constraints on
// the "CIP" and "Qté" columns, so that the grid's own colour refresh follows every write, edit,
// deletion and sort.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lmystringgrid_unit.h"

// Backgrounds ($00BBGGRR). Black text on each: 11.8:1 or more (legible needs 4.5:1); against
// the navy of the selection, drawn over them: 9.0:1 or more.
inline constexpr TColor CONST_COULEUR_INVALIDE = 0xADADFF;     // #FFADAD light red
inline constexpr TColor CONST_COULEUR_STUPEFIANT = 0x80C6FF;   // #FFC680 light orange
inline constexpr TColor CONST_COULEUR_PSYCHOTROPE = 0x9DF5FF;  // #FFF59D light yellow

inline constexpr const char* CONST_HINT_CIP_INVALIDE = "CIP invalide";
inline constexpr const char* CONST_HINT_STUPEFIANT = "Stupéfiant : bon de commande sécurisé";
inline constexpr const char* CONST_HINT_PSYCHOTROPE = "Psychotrope";
inline constexpr const char* CONST_HINT_QUANTITE_INVALIDE = "Quantité invalide";

inline constexpr const char* CONST_PSYCHOTROPES_FILENAME = "./Data/Psychotropes.db";
inline constexpr const char* CONST_STUPEFIANTS_FILENAME = "./Data/Stupefiants.db";

// Flagged order lines, per kind; a line may count in several kinds.
struct TOrderFlags {
  int32_t CipInvalide = 0;
  int32_t Stupefiant = 0;
  int32_t Psychotrope = 0;
  int32_t QuantiteInvalide = 0;
  int32_t Lines = 0;  // lines with at least one flag
};

class TOrderChecks {
 public:
  // Adds the constraints to every row of the two columns (new rows copy the title row's); a
  // reference table that is missing, or that has no "Cip" title (an empty file), drops its
  // check until the next start, with one warning naming the file.
  explicit TOrderChecks(TMyStringGrid* AGrid);
  // Takes the constraints off again.
  ~TOrderChecks();
  TOrderChecks(const TOrderChecks&) = delete;
  TOrderChecks& operator=(const TOrderChecks&) = delete;

  // The rows that "Sauvegarder" writes (those with a CIP), counted by the constraints that
  // apply to them now.
  TOrderFlags CountFlags();
  // One warning with the counts per kind when some line is flagged.
  static void ReportSave(const TOrderFlags& AFlags);

  // Between the two, rows are added without the grid working out every colour again at each
  // one (with constraints, that makes adding n rows cost n squared): the grid's own update,
  // whose end works out those of the rows changed meanwhile. Calls may nest.
  void BeginRows();
  void EndRows();

  bool PsychotropesChecked() const { return FPsychotropes; }
  bool StupefiantsChecked() const { return FStupefiants; }

 private:
  bool Applies(const TQuadrupletTypeSimpleColorHintContrainte& AConstraint, int32_t ACol,
               int32_t ARow);

  TMyStringGrid* FGrid;
  int32_t FCipCol = -1;
  int32_t FQteCol = -1;
  bool FPsychotropes = false;
  bool FStupefiants = false;
  TStringGrid::TSetEditEvent FWrappedOnSetEditText;
};
