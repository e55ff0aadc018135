// String services: delimited fields, conversions, value classifiers, simple-type checking and
// the type-aware ordering used by every sort. One global instance, SM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lutils_unit.h"

class TMyDatabase;

// The platform's default decimal separator (defined in lutils_unit.cpp).
extern char DecimalSeparator;

enum TTypesSimples : int32_t {
  tsUndefined,
  tsEmpty,
  tsNotEmpty,
  tsDefault,
  tsInteger,
  tsNotInteger,
  tsReal,
  tsNotReal,
  tsBoolean,
  tsString,
  tsPositiveInteger,
  tsStrictlyPositiveInteger,
  tsNegativeInteger,
  tsIntegerOrEmpty,
  tsIntegerSerie,
  tsNotIntegerSerie,
  tsNotIntegerNotEmpty,
  tsNegativeIntegerOrEmpty,
  tsPositiveReal,
  tsPositiveRealOrEmpty,
  tsStrictlyPositiveReal,
  tsPseudoReal,
  tsPseudoRealOrEmpty,
  tsRealBetterThanOne,
  tsNegativeReal,
  tsStrictlyNegativeReal,
  tsZeroOrEmpty,
  tsNotZero,
  tsNegativeRealOrNotReal,
  tsRealNotBetterThanOne,
  tsPhoneNumber,
  tsPhoneNumberOrEmpty,
  tsNotPhoneNumber,
  tsNotPhoneNumberNotEmpty,
  tsEmail,
  tsEmailOrEmpty,
  tsNotEmailNotEmpty,
  tsCountryName,
  tsCountryNameOrEmpty,
  tsNotCountryNameNotEmpty,
  tsNotCountryName,
  tsPaysWithFCFA,
  tsClientCode,
  tsNotClientCode,
  tsNotClientCodeNotEmpty,
  tsClientCodeOrEmpty,
  tsDate,
  tsNotDate,
  tsCIP,
  tsNotCIP,
  tsCIPNotPsy,
  tsNotCIPNotEmpty,
  tsNotCIPOrPsy,
  tsPsychotrope,
  tsStupefiant,
  tsStupefiantOrEmpty,
  tsNotCIPNotEmptyOrPsy,
  tsPara,
  tsSpecialite,
  tsFactureNumber,
  tsFactureAllTypesNumber,
  tsFactureFANumber,
  tsFactureScissionNumber,
  tsFactureFANumberOrFactureScissionNumber,
  tsNotFactureNumberAtAllOrEmpty,
  tsNotFactureNumberNotEmpty,
  tsDevisNumber,
  tsNotDevisNumberNotEmpty,
  tsDevisDENumber,
  tsAvoirNumber,
  tsNotAvoirNumberNotEmpty,
  tsSocieteName,
  tsNotSocieteName,
  tsNotSocieteNameNotEmpty,
  tsContactName,
  tsNotContactName,
  tsNotContactNameOrEmpty,
  tsIdCEE,
  tsIdCEEOrEmpty,
  tsNotIdCEE,
  tsNotIdCEENotEmpty,
  tsSpecificColorByExternalFunction,
  tsEcheance,
  tsBarCode,
  tsDesignationCorrecte,
  tsPrixCorrect
};
constexpr int32_t CONST_TYPES_SIMPLES_COUNT = 86;

// Characters allowed in an article designation, and its longest length.
inline const std::string CONST_LETTRES_MAJUSCULES = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline const std::string CONST_PONCTUATION_PHARMACIE_CONTACT_ARTICLE = " -.'";
inline const std::string CONST_CHIFFRES = "0123456789";
inline const std::string CONST_PONCTUATION_SPECIAL_ARTICLE = "%/-+*(),";
constexpr int32_t CONST_ARTICLE_DESIGNATION_MAX_SIZE = 53;

// One compiled pattern of the regular-expression engine (PCRE2, 8-bit, JIT when available):
// case-sensitive, "^"/"$" at the ends of the whole text only, "." matching line breaks, UTF-8
// that tolerates invalid sequences.
class TRegExpr {
 public:
  explicit TRegExpr(const std::string& APattern);
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  // False when the engine refused the pattern; ErrorText then says why.
  bool Compiled() const;
  const std::string& ErrorText() const { return FErrorText; }
  // A match anywhere in ASubject; always false for a pattern that did not compile.
  bool Exec(const std::string& ASubject);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FErrorText;
};

// One pairing of a byte of the first text with an equal byte of the second (Distance).
class TLink : public TObject {
 public:
  TLink() = default;
  int32_t A = 0;
  int32_t B = 0;
  int32_t NbCross = 0;
};

class TStringManager : public TObject {
 public:
  TStringManager();
  ~TStringManager() override;

  // Delimited fields and substrings; positions are 1-based and count bytes.
  int32_t FieldCount(const std::string& Line, char Sep);
  std::string GetField(const std::string& Line, int32_t Pos, char Sep);
  // All the fields in one pass, as FieldCount and GetField see them (an empty line has none).
  std::vector<std::string> SplitFields(const std::string& Line, char Sep);
  std::string ExtractFields(const std::string& Line, int32_t FromPos, int32_t ToPos, char Sep);
  std::string ExtractFields(const std::string& Line, int32_t FromPos);
  int32_t MyStrPos(const std::string& SSch, const std::string& Ch);
  int32_t MyStrPosN(const std::string& SSch, const std::string& Ch, int32_t Nth);
  std::string MyStrCopy(const std::string& Source, int32_t FromPos, int32_t ToPos);
  std::string MyStrCopy(const std::string& Source, int32_t FromPos);
  bool BeginsBy(const std::string& Line, const std::string& Pattern);
  bool EndsBy(const std::string& Line, const std::string& Pattern);
  std::string InvertString(const std::string& AStr);
  std::string MonTrim(const std::string& Line, char Sep);
  std::string MyReplace(const std::string& TheSource, const std::string& ReplaceWhat,
                        const std::string& ReplaceWith);
  std::string SlashNToCR(const std::string& AString);
  std::string FilterOutCharacters(const std::string& AStr, const std::string& AcceptedChars);

  // INI lines: "section", "comment", "keyvalue" or "error", and their parts.
  std::string IniLineGetType(const std::string& Line);
  std::string IniLineGetSection(const std::string& Line);
  std::string IniLineGetKey(const std::string& Line);
  std::string IniLineGetValue(const std::string& Line);

  // Conversions and text transforms.
  double MyStrToFloat(const std::string& TheStr);
  int32_t MyStrToInt(const std::string& TheStr);
  std::string TransformePointEnVirgule(const std::string& St);
  std::string TransformeVirguleEnPoint(const std::string& St);
  std::string FormatRealString(const std::string& TheString, char Sep, int32_t NbDec);
  double MyStrToDate(const std::string& TheDate, const std::string& TheFormat);
  bool RegexMatch(const std::string& Regex, const std::string& Subject);
  double Distance(const std::string& StrA, const std::string& StrB);

  // Value classifiers.
  bool IsADate(const std::string& St);
  bool IsAReal(const std::string& St);
  bool IsAInteger(const std::string& St);
  bool IsAIntegerSerie(const std::string& St);
  bool IsAnEmailAddress(const std::string& St);
  bool IsATelephoneNumber(const std::string& St);
  bool IsAFactureNumber(const std::string& St);
  bool IsAFactureFANumber(const std::string& St);
  bool IsAFactureScissionNumber(const std::string& St);
  bool IsAAvoirNumber(const std::string& St);
  bool IsADevisNumber(const std::string& St);
  bool IsADevisDENumber(const std::string& St);
  bool IsABoolean(const std::string& St);
  bool IsACorrectSocieteName(const std::string& St);
  bool IsACorrectContactName(const std::string& St);
  bool IsACorrectIdCEE(const std::string& St);
  bool IsACIP(const std::string& St);
  bool IsACIP7(const std::string& St);
  bool IsACIP13(const std::string& St);
  bool IsASpecialite(const std::string& ACip);
  bool IsAEcheance(const std::string& AEcheance);

  // Simple-type checking; the reference tables are read from ./Data/ on first need.
  bool CheckType(const std::string& AStr, TTypesSimples AType);
  // Frees the reference tables that were loaded, so the next check reads its file again.
  void ReleaseReferenceTables();

  // Type-aware ordering: negative, 0 or positive.
  int32_t CompareStringsWithTypeDetection(const std::string& St1, const std::string& St2);
  int32_t CompareStrWithBeginsBy(const std::string& St1, const std::string& St2);

 private:
  bool ReferenceLookup(TMyDatabase*& ATable, const char* AFileName, const char* AField,
                       const std::string& AValue);
};

extern TStringManager* SM;

// The four reference tables, null until a check needs them.
extern TMyDatabase* GlobDBPays;
extern TMyDatabase* GlobDBPaysWithFCFA;
extern TMyDatabase* GlobDBPsychotropes;
extern TMyDatabase* GlobDBStupefiants;

// A text and the kinds that the type-aware order detects in it. Each kind and value is worked
// out at most once, when a comparison first needs it, so that a sort does not run the
// classifiers again at every comparison. The text must outlive the key.
class TTypedSortKey {
 public:
  explicit TTypedSortKey(const std::string& AText) : FText(&AText) {}
  const std::string& Text() const { return *FText; }

  enum TKind : uint8_t {
    skInteger = 1,
    skReal = 2,
    skDate = 4,
    skAvoir = 8,
    skDevis = 16,
    skFacture = 32,
    skFactureFA = 64,
    skFactureScission = 128
  };
  bool Is(TKind AKind) const {
    if ((FKnownKinds & AKind) == 0) Classify(AKind);
    return (FKinds & AKind) != 0;
  }
  // False when the integer does not fit 64 bits.
  bool Integer(int64_t& AValue) const;
  double Real() const;
  double Date() const;
  int64_t PieceNumber() const;

 private:
  void Classify(TKind AKind) const;

  const std::string* FText;
  mutable uint8_t FKnownKinds = 0;
  mutable uint8_t FKinds = 0;
  mutable uint8_t FKnownValues = 0;
  mutable bool FIntegerFits = false;
  mutable int64_t FInteger = 0;
  mutable double FReal = 0;
  mutable double FDate = 0;
  mutable int64_t FPieceNumber = 0;
};
// The type-aware order itself: CompareStringsWithTypeDetection is this on two fresh keys.
int32_t CompareTypedSortKeys(const TTypedSortKey& A, const TTypedSortKey& B);

// The bytes that have a meaning of their own in a pattern outside a class.
bool IsPatternMetaChar(char c);

// "^", AValue with a..z upper-cased and every pattern metacharacter escaped, "$": a pattern
// that matches exactly that text.
std::string BuildLiteralPattern(const std::string& AValue);
