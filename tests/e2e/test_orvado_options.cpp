// The main window's optional order checks ([Affichage] ControleLignes=1) and status line
// (BarreEtat=1), against a Gestion endpoint on loopback.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "Orvado_checks.h"
#include "Orvado_journal.h"
#include "Orvado_status.h"
#include "Orvado_unit.h"
#include "contrast.h"
#include "gestion_peer.h"
#include "grid_client.h"
#include "lcommunicator_unit.h"
#include "lmystringgrid_unit.h"
#include "lstring_manager_unit.h"
#include "ltrace_form.h"
#include "ludp_component.h"
#include "qt_wait.h"
#include "simulator_process.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Unflagged cells: the scheme's window colour, white in the tests' light scheme.
constexpr TColor Plain = CONST_DEFAULT_BACKGROUND_COLOR;
// These alias the program's own colour constants, so the expectations follow a changed shade.
// Whether a shade is legible is checked apart, by contrast, in ChecksColourAndHintEachText.
constexpr TColor Red = CONST_COULEUR_INVALIDE;
constexpr TColor Orange = CONST_COULEUR_STUPEFIANT;
constexpr TColor Yellow = CONST_COULEUR_PSYCHOTROPE;

// Which list a code is in comes from WriteTables, not from the code itself: a new constant here
// has no effect until it is added to one of those tables.
const char* const Psy = "3400930428763";
const char* const Stup = "3400931456720";
const char* const PsyAndStup = "3400935123450";
const char* const StupBadKey = "3400930000000";  // listed, but its check digit is wrong
const char* const HintStupefiant = "Stupéfiant : bon de commande sécurisé";

// Builds a piece reply: five header fields, then five fields per line, of which the last two are
// fixed. {"3400930833259", "A", "2"} gives "FA10001;h2;h3;h4;h5;3400930833259;A;2;9,99;2,10". Each
// inner vector must hold at least three texts, as they are indexed unchecked.
std::string Piece(const std::string& ACode, const std::vector<std::vector<std::string>>& ALines) {
  std::string r = ACode + ";h2;h3;h4;h5";
  for (const auto& l : ALines) r += ";" + l[0] + ";" + l[1] + ";" + l[2] + ";9,99;2,10";
  return r;
}

// A TColor keeps red in its low byte and blue in its third, the reverse of the usual RRGGBB
// notation: 0x0000FF is pure red here.
QColor ToQColor(TColor AColor) {
  // clWindow is a symbolic system colour, not an RGB value, so it has to be looked up in the
  // palette before its bytes can be compared with a pixel.
  if (AColor == clWindow) return QApplication::palette().color(QPalette::Base);
  return QColor(static_cast<int>(AColor & 0xFF), static_cast<int>((AColor >> 8) & 0xFF),
                static_cast<int>((AColor >> 16) & 0xFF));
}

// The order of calls matters in a test: tables on disk first, then the peer, then Start, then
// AddRow or Load. Grid, Control and Col dereference Form, so they are valid only between Start and
// the reset of Form.
class OrvadoOptions : public ::testing::Test {
 protected:
  // Paths are relative to the working directory, so the folder for the saved order is created
  // there before any window exists.
  void SetUp() override {
    fs::create_directories("Data/Commande");
    CaptureDialogs(Dialogs);
    // Stands in for the question put before unmarking. It answers with UnmarkAnyway, false unless
    // a test changes it, so an unmark that does get asked about is cancelled by default.
    SetUnmarkQuestion([this](QWidget*, const std::vector<std::string>& APieces) {
      UnmarkAsked.push_back(APieces);
      return UnmarkAnyway;
    });
    // The reference tables are read once per run: each test reads its own.
    SM->ReleaseReferenceTables();
  }
  // The windows go first, while the dialog and question hooks are still in place, and the hooks
  // after them. The question hook captures this fixture, so it must not outlive it.
  void TearDown() override {
    Trace.reset();
    Form.reset();
    SM->ReleaseReferenceTables();
    SetUnmarkQuestion(nullptr);
    ReleaseDialogs();
  }

  // Call it before Start, as the tables are read once per run. PsyAndStup is in both tables so
  // that the two checks meet on one cell; StupBadKey is only in the second, where a wrong check
  // digit meets a listed code.
  void WriteTables() {
    WriteFileBytes("Data/Psychotropes.db",
                   std::string("Cip\r\n") + Psy + "\r\n" + PsyAndStup + "\r\n");
    WriteFileBytes("Data/Stupefiants.db", std::string("Cip\r\n") + Stup + "\r\n" + PsyAndStup +
                                              "\r\n" + StupBadKey + "\r\n");
  }
  // The settings are written before the form is built because the tests look at Form->Checks and
  // Form->Status as soon as Start returns.
  void Start(uint16_t APort, const std::string& AAffichage) {
    WriteGestionSettings(APort, AAffichage);
    Form = std::make_unique<TOrvado_Form>();
    Trace = std::make_unique<TTrace_Form>();
    Form->show();
    // Lets the events posted by show() be handled, so that sizes and positions are settled before
    // a test reads or clicks them.
    QCoreApplication::processEvents();
  }
  // The same grid from two sides: Grid() addresses cells by column title and holds their colours
  // and hints, Control() is the widget that takes clicks and keys and is drawn.
  TMyStringGrid& Grid() { return *Form->MyTeletrans_StringGrid; }
  TStringGrid* Control() { return Form->Teletrans_StringGrid; }
  int32_t Col(const char* AName) { return Grid().GetColIndex(AName); }
  // Adds a data row the way a load does: the last row, then a new empty one.
  void AddRow(const std::string& ACip, const std::string& AQte) {
    // Row 0 holds the titles and the last row stays empty. A new grid has 2 rows, so the first
    // line goes to row 1 and the count becomes 3.
    const int32_t r = Grid().GetRowCount() - 1;
    Grid().SetCellFromColName("Piece", r, "FA10001");
    Grid().SetCellFromColName("CIP", r, ACip);
    Grid().SetCellFromColName("Qté", r, AQte);
    Grid().SetRowCount(Grid().GetRowCount() + 1);
  }
  // Selects a cell, types a text over it and closes the editor, as staff do.
  void TypeInto(int32_t ACol, int32_t ARow, const QString& AText) {
    // The click makes the cell current and gives the grid the position at which the next key opens
    // the editor.
    ClickCell(Control(), ACol, ARow);
    // The first key goes to the grid, which opens its editor with it, and the rest go to the
    // editor: "1234563" is sent as "1", then "234563".
    QTest::keyClicks(Control(), AText.left(1));
    QLineEdit* editor = Control()->InplaceEditor();
    // A fatal assertion returns from this helper alone, not from the test. A caller that must stop
    // too has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(editor != nullptr && Control()->EditorMode());
    QTest::keyClicks(editor, AText.mid(1));
    // Return commits the text and closes the editor, which is when the checks are expected to have
    // recoloured the cell.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_FALSE(Control()->EditorMode());
  }
  QImage Render() { return RenderClient(Control()); }
  // The background drawn at the left edge of a cell, away from its centred text.
  QColor Drawn(const QImage& AImage, int32_t ACol, int32_t ARow) {
    const TRect r = Control()->CellRect(ACol, ARow);
    return AImage.pixelColor(r.Left + 2, (r.Top + r.Bottom) / 2);
  }
  Lines TraceLines() { return Trace->AllLines(); }
  // Compares whole lines, so a text with anything before or after it is not counted. A warning has
  // "---Warning---" on a line of its own, and counting that line counts the warnings since the
  // trace window was made.
  int TraceCount(const std::string& ALine) {
    const Lines all = TraceLines();
    return static_cast<int>(std::count(all.begin(), all.end(), ALine));
  }
  // Needs BarreEtat=1 in the settings: without it Form->Status is null.
  std::string Status() { return Form->Status->Text(); }
  // ARows is the number of order lines plus one for the empty last row. Four lines make 6 grid
  // rows with the titles, 6 - 1 = 5, hence Load(5). The result must be asserted, since the wait
  // can end without the rows.
  bool Load(size_t ARows) {
    QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
    return WaitUntil([&] { return static_cast<size_t>(Grid().GetRowCount() - 1) == ARows; });
  }

  // Declared first, hence destroyed last: the other members are gone before the temporary
  // directory is.
  TTempWorkDir Dir;
  // Texts of the dialogs the program wanted to open. Most tests end by requiring it to be empty,
  // which is how an unexpected error makes them fail.
  std::vector<std::string> Dialogs;
  std::vector<std::vector<std::string>> UnmarkAsked;
  // The answer given to the unmark question; true unmarks although pieces are absent from the
  // saved order.
  bool UnmarkAnyway = false;
  std::unique_ptr<TOrvado_Form> Form;
  std::unique_ptr<TTrace_Form> Trace;
};

const char* const BothOn = "[Affichage]\r\nControleLignes=1\r\nBarreEtat=1\r\n";

// ------------------------------------------------------------------------------ settings

TEST_F(OrvadoOptions, KeysSwitchEachAdditionAndTheLineTakesItsHeightFromTheGrid) {
  struct C {
    std::string Affichage;
    bool Checks;
    bool Status;
  };
  // "oui" shows that a value other than 1 leaves the addition off, the same as 0 or a missing key.
  const std::vector<C> cases = {
      {"", false, false},
      {"[Affichage]\r\nControleLignes=0\r\nBarreEtat=oui\r\n", false, false},
      {"[Affichage]\r\nControleLignes=1\r\n", true, false},
      {"[Affichage]\r\nBarreEtat=1\r\n", false, true},
      {BothOn, true, true},
  };
  for (const C& c : cases) {
    Start(FreePort(), c.Affichage);
    EXPECT_EQ(Form->Checks != nullptr, c.Checks) << c.Affichage;
    EXPECT_EQ(Form->Status != nullptr, c.Status) << c.Affichage;
    // The window keeps its size in every case, so the height of the status line can only come out
    // of the grid.
    EXPECT_EQ(Form->size(), QSize(730, 603));
    auto* label = Form->findChild<QLabel*>("BarreEtat_Label");
    const QRect grid = Control()->geometry();
    if (!c.Status) {
      EXPECT_EQ(label, nullptr);
      // With the line off, the grid must have its exact usual rectangle: the option leaves no
      // trace in the layout.
      EXPECT_EQ(grid, QRect(11, 52, 717, 544));
      EXPECT_TRUE(Form->accessibleDescription().isEmpty());
    } else {
      ASSERT_NE(label, nullptr);
      const QRect line = label->geometry();
      // Under the grid, same width, bottom where the grid's was; one line of text high.
      EXPECT_EQ(grid.topLeft(), QPoint(11, 52));
      EXPECT_EQ(grid.width(), 717);
      EXPECT_GT(line.top(), grid.bottom());
      EXPECT_EQ(line.left(), 11);
      EXPECT_EQ(line.width(), 717);
      // QRect::bottom() is top + height - 1, so the grid's usual bottom is 52 + 544 - 1 = 595, and
      // the line must now end there.
      EXPECT_EQ(line.bottom(), 52 + 544 - 1);
      EXPECT_GE(line.height(), label->fontMetrics().height());
      // The upper bound catches a line that wraps or takes more from the grid than one row of text
      // needs.
      EXPECT_LT(line.height(), 2 * label->fontMetrics().height());
      EXPECT_EQ(label->text().toStdString(), "Prêt");
      EXPECT_EQ(Form->accessibleDescription().toStdString(), "Prêt");
    }
    // Both are destroyed before the next turn. Otherwise make_unique in Start would build the new
    // form while the old one was still alive, as the old one goes only on assignment.
    Trace.reset();
    Form.reset();
  }
  EXPECT_TRUE(Dialogs.empty());
}

// ------------------------------------------------------------------------------ checks

TEST_F(OrvadoOptions, ChecksColourAndHintEachText) {
  struct C {
    std::string Text;
    TColor Color;
    std::string Hint;
  };
  // Surrounding blanks are ignored and an empty cell is not flagged. When several findings meet,
  // an invalid code wins the colour over a narcotic, and a narcotic over a psychotrope, but the
  // hint keeps them all, joined by "-": StupBadKey is red with the narcotic's hint, then "-CIP
  // invalide".
  const std::vector<C> cips = {
      {"3400930833259", Plain, ""},  // CIP13, right check digit
      {"3400930833250", Red, "CIP invalide"},
      {"1234562", Plain, ""},  // CIP7, right check digit
      {"1234563", Red, "CIP invalide"},
      {" 1234562 ", Plain, ""},
      {"123456", Red, "CIP invalide"},
      {"34009308332A9", Red, "CIP invalide"},
      {"", Plain, ""},
      {Psy, Yellow, "Psychotrope"},
      {Stup, Orange, HintStupefiant},
      {PsyAndStup, Orange, std::string("Psychotrope-") + HintStupefiant},
      {StupBadKey, Red, std::string(HintStupefiant) + "-CIP invalide"},
  };
  // Valid is 1 to 9999 in plain digits, blanks around them allowed. Leading zeros, a sign, a
  // decimal part and the letter O in "2O" are refused, and the twenty nines, too large for 64
  // bits, must be refused rather than wrap to some valid number.
  const std::vector<C> qtes = {
      {"1", Plain, ""},
      {"9999", Plain, ""},
      {" 12 ", Plain, ""},
      {"", Plain, ""},
      {"10000", Red, "Quantité invalide"},
      {"0", Red, "Quantité invalide"},
      {"-2", Red, "Quantité invalide"},
      {"2O", Red, "Quantité invalide"},
      {"2,5", Red, "Quantité invalide"},
      {"007", Red, "Quantité invalide"},
      {"+3", Red, "Quantité invalide"},
      {"99999999999999999999", Red, "Quantité invalide"},
  };
  // Entry i of both lists shares a grid row, and qtes is indexed up to the size of cips. A case
  // added to one list needs a partner in the other.
  ASSERT_EQ(cips.size(), qtes.size());
  WriteTables();
  Start(FreePort(), "[Affichage]\r\nControleLignes=1\r\n");
  // The rows are written cell by cell with no load, so the colours must come from the cell changes
  // themselves.
  for (size_t i = 0; i < cips.size(); ++i) AddRow(cips[i].Text, qtes[i].Text);
  // One picture taken after the last row serves for the pixel checks of the whole loop.
  const QImage drawn = Render();
  for (size_t i = 0; i < cips.size(); ++i) {
    const int32_t r = static_cast<int32_t>(i) + 1;
    for (const auto& [col, c] : {std::pair{Col("CIP"), cips[i]}, std::pair{Col("Qté"), qtes[i]}}) {
      EXPECT_EQ(Grid().GetCellBackColor(col, r), c.Color) << "'" << c.Text << "'";
      EXPECT_EQ(Grid().GetCellHint(col, r), c.Hint) << "'" << c.Text << "'";
      // The stored colour and the drawn pixel are compared separately, since a right value in the
      // table could still be painted wrongly.
      EXPECT_EQ(Drawn(drawn, col, r), ToQColor(c.Color)) << "'" << c.Text << "'";
    }
  }
  // The empty last row and the other columns are left alone.
  EXPECT_EQ(Grid().GetCellBackColor(Col("CIP"), Grid().GetRowCount() - 1), Plain);
  EXPECT_EQ(Grid().GetCellBackColor(Col("Designation"), 1), Plain);
  // Black text stays legible on each colour, and each stands apart from the navy selection.
  for (TColor c : {Red, Orange, Yellow}) {
    // 4.5 is the contrast ratio that WCAG level AA asks for text of normal size.
    EXPECT_GE(Contrast(ToQColor(c), Qt::black), 4.5) << std::hex << c;
    EXPECT_GE(Contrast(ToQColor(c), ToQColor(CONST_DEFAULT_SELECTED_BACKGROUND_COLOR)), 4.5);
  }
  // Flagging a cell writes no warning by itself; with flagged cells, the warning comes at the
  // save.
  EXPECT_EQ(TraceCount("---Warning---"), 0);
  EXPECT_TRUE(Dialogs.empty());
}

// A flagged cell's hint is its accessible description: the checks are not told by colour only.
TEST_F(OrvadoOptions, ScreenReadersGetEachCellsHintAsItsDescription) {
  WriteTables();
  Start(FreePort(), "[Affichage]\r\nControleLignes=1\r\n");
  // The quantity ends with the letter O, so both checked cells of row 1 have a hint, while row 2
  // has none until it is edited.
  AddRow(Stup, "2O");
  AddRow("3400930833259", "1");
  QAccessibleTableInterface* table =
      QAccessible::queryAccessibleInterface(Control())->tableInterface();
  ASSERT_NE(table, nullptr);
  // Asks for the cell again at each call, so a description read after an edit is not one kept from
  // before it. A missing cell gives a text that no expectation matches.
  auto description = [&](int32_t ACol, int32_t ARow) {
    // The table counts data rows and columns only.
    QAccessibleInterface* cell = table->cellAt(ARow - 1, ACol - 1);
    return cell == nullptr ? std::string("no cell")
                           : cell->text(QAccessible::Description).toStdString();
  };
  EXPECT_EQ(description(Col("CIP"), 1), HintStupefiant);
  EXPECT_EQ(description(Col("Qté"), 1), "Quantité invalide");
  EXPECT_EQ(description(Col("Designation"), 1), "");
  EXPECT_EQ(description(Col("CIP"), 2), "");
  EXPECT_EQ(description(Col("Qté"), 2), "");
  // It follows the text.
  ASSERT_NO_FATAL_FAILURE(TypeInto(Col("CIP"), 2, "3400930833250"));
  EXPECT_EQ(description(Col("CIP"), 2), "CIP invalide");
  EXPECT_TRUE(Dialogs.empty());
}

// A table missing, empty, or without its "Cip" title: one warning naming it, its check off,
// and no error at any query, be it of a load, an edit or a save.
TEST_F(OrvadoOptions, MissingOrBrokenTablesDropTheirChecksOnlyWithOneWarningEach) {
  // An absent optional means no file at all, an empty string means a file of zero bytes: the two
  // must give different messages.
  const struct {
    const char* Name;
    std::optional<std::string> Table;  // the bytes of both tables; none: absent
    const char* Problem;
  } cases[] = {
      {"absent", std::nullopt, "absente"},
      {"empty", "", "illisible (pas de champ Cip)"},
      {"without its title", "Code\r\n" + std::string(Psy) + "\r\n" + Stup + "\r\n",
       "illisible (pas de champ Cip)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture's set-up runs once for the whole loop, so each case clears what the last one
    // left. Without the release, the tables read for the first case would still be used for the
    // next ones.
    Form.reset();
    Trace.reset();
    SM->ReleaseReferenceTables();
    Dialogs.clear();
    for (const char* table : {"Data/Psychotropes.db", "Data/Stupefiants.db"}) {
      // Removed first in all cases, so that "absent" holds whatever order the cases are put in.
      fs::remove(table);
      if (c.Table) WriteFileBytes(table, *c.Table);
    }
    Start(FreePort(), "[Affichage]\r\nControleLignes=1\r\n");
    // One warning per table, and the exact texts below make sure that it is not the same table
    // twice.
    ASSERT_TRUE(WaitUntil([&] { return TraceCount("---Warning---") == 2; }));
    EXPECT_EQ(TraceCount(std::string("Orvado_checks: table de référence ") + c.Problem +
                         ", contrôle des psychotropes désactivé : ./Data/Psychotropes.db"),
              1);
    EXPECT_EQ(TraceCount(std::string("Orvado_checks: table de référence ") + c.Problem +
                         ", contrôle des stupéfiants désactivé : ./Data/Stupefiants.db"),
              1);
    // The first two rows have codes that only the tables could flag, so they must stay plain. The
    // bad quantity and the bad check digit need no table and must still turn red.
    AddRow(Psy, "1");
    AddRow(Stup, "2O");
    AddRow("3400930833250", "3");
    EXPECT_EQ(Grid().GetCellBackColor(Col("CIP"), 1), Plain);
    EXPECT_EQ(Grid().GetCellBackColor(Col("CIP"), 2), Plain);
    EXPECT_EQ(Grid().GetCellBackColor(Col("Qté"), 2), Red);
    EXPECT_EQ(Grid().GetCellBackColor(Col("CIP"), 3), Red);
    EXPECT_EQ(Grid().GetCellHint(Col("CIP"), 3), "CIP invalide");
    // An edit to a listed code queries the tables again, the second of the three occasions on
    // which an error could show up; the save below is the third.
    ASSERT_NO_FATAL_FAILURE(TypeInto(Col("CIP"), 1, std::string(Stup).c_str()));
    QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
    EXPECT_TRUE(fs::exists("Data/Commande/Commandes.txt"));
    // Leaves time for a late dialog or a further warning to appear before they are counted.
    QTest::qWait(50);
    EXPECT_EQ(TraceCount("---Warning---"), 3) << "two tables, then the save's flagged lines";
    // The message is evaluated only if the assertion fails, so Dialogs[0] is not read from an
    // empty list.
    EXPECT_TRUE(Dialogs.empty()) << Dialogs[0];
  }
}

// The checks keep a colour and a hint per cell, so whatever moves or rewrites texts must carry
// them along. The lambda below compares both checked columns with what their present texts call
// for, after each kind of change.
TEST_F(OrvadoOptions, ColoursFollowAnEditASortAndADeletion) {
  WriteTables();
  TGestionServer peer;
  peer.List = "FA10001";
  peer.Pieces["FA10001"] = Piece("FA10001", {{"3400930833259", "A", "2"},
                                             {"3400930833250", "B", "1"},
                                             {Stup, "C", "2O"},
                                             {Psy, "D", "4"}});
  Start(peer.Port(), "[Affichage]\r\nControleLignes=1\r\n");
  ASSERT_TRUE(Load(5));
  const int32_t cip = Col("CIP"), qte = Col("Qté");
  // Every row's colours are those of its texts, wherever the texts are now.
  const std::map<std::string, TColor> cipColour = {
      {"3400930833259", Plain}, {"3400930833250", Red}, {"1234563", Red},
      {Stup, Orange},           {Psy, Yellow},          {"", Plain}};
  const std::map<std::string, TColor> qteColour = {{"2", Plain}, {"1", Plain}, {"2O", Red},
                                                   {"4", Plain}, {"3", Plain}, {"", Plain}};
  auto coloursFollowTexts = [&](const char* AAfter) {
    // Runs through the empty last row too, which is why both maps have an entry for the empty
    // text.
    for (int32_t r = 1; r < Grid().GetRowCount(); ++r) {
      const std::string c = Grid().GetCell(cip, r), q = Grid().GetCell(qte, r);
      // A text that is not in the maps would make at() throw below; this stops first and prints
      // the text.
      ASSERT_TRUE(cipColour.contains(c) && qteColour.contains(q)) << c << " " << q;
      EXPECT_EQ(Grid().GetCellBackColor(cip, r), cipColour.at(c)) << AAfter << " row " << r;
      EXPECT_EQ(Grid().GetCellBackColor(qte, r), qteColour.at(q)) << AAfter << " row " << r;
    }
  };
  coloursFollowTexts("load");
  // Makes sure that the cell is red before the edit, as otherwise finding it plain afterwards
  // would prove nothing.
  ASSERT_EQ(Grid().GetCellBackColor(qte, 3), Red);

  // Edits: the colour changes as soon as the editor closes, the cell still current.
  ASSERT_NO_FATAL_FAILURE(TypeInto(qte, 3, "3"));
  EXPECT_EQ(Grid().GetCell(qte, 3), "3");
  EXPECT_EQ(Grid().GetCellBackColor(qte, 3), Plain);
  EXPECT_EQ(Grid().GetCellHint(qte, 3), "");
  ASSERT_NO_FATAL_FAILURE(TypeInto(cip, 1, "1234563"));
  EXPECT_EQ(Grid().GetCellBackColor(cip, 1), Red);
  EXPECT_EQ(Grid().GetCellHint(cip, 1), "CIP invalide");
  // The opposite way: a valid quantity becomes invalid, which leaves a red quantity in the rows
  // that are sorted next.
  ASSERT_NO_FATAL_FAILURE(TypeInto(qte, 2, "2O"));
  coloursFollowTexts("edits");

  // A click on the "CIP" title sorts the rows: the colours go with the texts.
  const std::vector<std::string> before = {Grid().GetCell(cip, 1), Grid().GetCell(cip, 2),
                                           Grid().GetCell(cip, 3), Grid().GetCell(cip, 4)};
  // Row 0 is the title row.
  ClickCell(Control(), cip, 0);
  const std::vector<std::string> after = {Grid().GetCell(cip, 1), Grid().GetCell(cip, 2),
                                          Grid().GetCell(cip, 3), Grid().GetCell(cip, 4)};
  // If the rows were already in order, the colour check after the sort would pass without having
  // tested anything.
  ASSERT_NE(before, after) << "the sort moved rows";
  coloursFollowTexts("sort");

  // Deleting the narcotic's row moves the rows below it up, colours included.
  int32_t stupRow = -1;
  // The row is searched by its text because the sort has moved it from where the load put it.
  for (int32_t r = 1; r < Grid().GetRowCount(); ++r)
    if (Grid().GetCell(cip, r) == Stup) stupRow = r;
  ASSERT_GT(stupRow, 0);
  // The button deletes the current row, so a cell of that row is clicked first; a column without a
  // check is used.
  ClickCell(Control(), Col("Designation"), stupRow);
  QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
  for (int32_t r = 1; r < Grid().GetRowCount(); ++r) EXPECT_NE(Grid().GetCell(cip, r), Stup);
  coloursFollowTexts("deletion");
  const QImage drawn = Render();
  // Stops short of the last row, which is empty.
  for (int32_t r = 1; r < Grid().GetRowCount() - 1; ++r) {
    if (r == Grid().GetRow()) continue;  // drawn as selected
    EXPECT_EQ(Drawn(drawn, cip, r), ToQColor(cipColour.at(Grid().GetCell(cip, r)))) << r;
  }
  EXPECT_TRUE(Dialogs.empty());
}

// The error dialog of a bad reply runs a nested event loop, in which the next reply is handled:
// one dialog, the good reply's lines loaded and coloured, the grid drawn from tables of its
// size while the dialog is still open.
TEST_F(OrvadoOptions, AReplyHandledInsideAnErrorDialog) {
  WriteTables();
  TGestionServer peer;
  peer.List = "FA10001;FA10002";
  // Five header fields are followed by seven more, not a multiple of the five that a line takes.
  // That 7 is the number in the expected error text.
  peer.Pieces["FA10001"] = "FA10001;h2;h3;h4;h5;c1;d1;q1;x1;y1;c2;d2";
  peer.Pieces["FA10002"] = Piece("FA10002", {{"3400930833250", "B", "1"}, {Stup, "C", "2O"}});
  Start(peer.Port(), "[Affichage]\r\nControleLignes=1\r\n");
  const int32_t cip = Col("CIP"), qte = Col("Qté");
  bool drawnInside = false;
  QImage inside;
  // Replaces the fixture's recorder with a hook that really opens a modal box, since only exec()
  // runs the nested event loop this test is about. It still records the text, so the dialogs can
  // be counted.
  SetErrorDialog([&](const std::string& AText) {
    Dialogs.push_back(AText);
    // A second dialog is recorded but not opened, so boxes do not pile up; the timer below then
    // closes the first one.
    if (Dialogs.size() > 1) return;
    QMessageBox box(QMessageBox::Critical, "Orvado", QString::fromStdString(AText));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Four rows are the titles, two lines and the empty row: the second reply has been loaded
      // while the box is still open.
      if (Grid().GetRowCount() == 4) {
        QCoreApplication::processEvents();  // the pending repaint of the new rows
        inside = Render();
        drawnInside = true;
      }
      if (drawnInside || Dialogs.size() > 1) box.done(0);
    });
    poll.start(20);
    // Closes the box if the rows do not come, so that a failure ends the test instead of blocking
    // it. With the box as context object, the call is dropped once the box is destroyed.
    QTimer::singleShot(5000, &box, [&] { box.done(0); });
    box.exec();
  });
  ASSERT_TRUE(Load(3));
  // The picture must have been taken and the box closed before the assertions below read the grid.
  ASSERT_TRUE(
      WaitUntil([&] { return drawnInside && QApplication::activeModalWidget() == nullptr; }));
  ASSERT_EQ(Dialogs.size(), 1u) << Dialogs.back();
  EXPECT_EQ(Dialogs[0], "Orvado_unit:OnReceiveGestion: nombre de champs incorrect  7");
  // The colours are kept in one table per column. A table shorter or longer than the grid means
  // that a row was added without its entry.
  for (int32_t c = 0; c < Grid().GetColCount(); ++c)
    EXPECT_EQ(Grid().TableRowCount(c), Grid().GetRowCount()) << c;
  EXPECT_EQ(Grid().GetCell(cip, 1), "3400930833250");
  EXPECT_EQ(Grid().GetCellBackColor(cip, 1), Red);
  EXPECT_EQ(Grid().GetCellBackColor(cip, 2), Orange);
  EXPECT_EQ(Grid().GetCellBackColor(qte, 2), Red);
  EXPECT_EQ(Grid().GetCellHint(qte, 2), "Quantité invalide");
  EXPECT_EQ(Drawn(inside, cip, 2), ToQColor(Orange));
  EXPECT_EQ(Drawn(inside, qte, 2), ToQColor(Red));
}

// Row batches nest (an inner one may run in an event loop nested in the outer one): when an
// inner batch ends, the tables already match the grid and the new rows have their colours.
TEST_F(OrvadoOptions, NestedRowBatchesLeaveTheTablesInStep) {
  Start(FreePort(), "[Affichage]\r\nControleLignes=1\r\n");
  const int32_t cip = Col("CIP");
  // True when each column's table has as many rows as the grid.
  auto inStep = [&] {
    for (int32_t c = 0; c < Grid().GetColCount(); ++c)
      if (Grid().TableRowCount(c) != Grid().GetRowCount()) return false;
    return true;
  };
  Form->Checks->BeginRows();
  AddRow("3400930833250", "1");
  Form->Checks->BeginRows();
  AddRow("1234563", "2");
  Form->Checks->EndRows();
  // The outer batch is still open here: the end of the inner one must not wait for it, since the
  // grid may be painted in between.
  EXPECT_TRUE(inStep());
  EXPECT_EQ(Grid().GetCellBackColor(cip, 1), Red);
  EXPECT_EQ(Grid().GetCellBackColor(cip, 2), Red);
  AddRow("3400930833259", "3");
  Form->Checks->EndRows();
  EXPECT_TRUE(inStep());
  // This row was added after the inner batch ended, so it is the outer EndRows that accounts for
  // it.
  EXPECT_EQ(Grid().GetCellBackColor(cip, 3), Plain);
  AddRow("1234563", "4");
  EXPECT_EQ(Grid().GetCellBackColor(cip, 4), Red) << "each row worked out again once batches end";
  EXPECT_TRUE(Dialogs.empty());
}

// A line counts once as flagged however many findings it has, while the detail counts the
// findings: row 3 is both a narcotic and a bad quantity, so 2 lines give 1 + 1 + 0 + 1 = 3
// findings.
TEST_F(OrvadoOptions, SaveWritesEveryLineAndCountsTheFlaggedOnes) {
  WriteTables();
  TGestionServer peer;
  peer.List = "FA10001";
  peer.Pieces["FA10001"] = Piece(
      "FA10001", {{"3400930833259", "A", "2"}, {"3400930833250", "B", "1"}, {Stup, "C", "2O"}});
  Start(peer.Port(), BothOn);
  ASSERT_TRUE(Load(4));
  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  // Flagged lines are written like the others and with their text unchanged, "2O" included: the
  // checks inform, they do not block a save.
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"),
            "3400930833259 2\r\n3400930833250 1\r\n3400931456720 2O\r\n");
  EXPECT_EQ(TraceCount("---Warning---"), 1);
  EXPECT_EQ(TraceCount("Orvado_checks:Sauvegarder : 2 lignes signalées : 1 CIP invalide, "
                       "1 stupéfiant, 0 psychotrope, 1 quantité invalide"),
            1);
  EXPECT_EQ(Status(), "Commande enregistrée : 3 lignes écrites, dont 2 signalées");
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());

  // The line without CIP is not written; the narcotic is still flagged, and once it is
  // gone, nothing is and no warning comes.
  Grid().SetCellFromColName("CIP", 2, "");
  Grid().SetCellFromColName("Qté", 3, "2");
  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "3400930833259 2\r\n3400931456720 2\r\n");
  // The trace is not cleared between saves, so the counts add up: one warning from the first save
  // and one from this one.
  EXPECT_EQ(TraceCount("---Warning---"), 2);
  EXPECT_EQ(TraceCount("Orvado_checks:Sauvegarder : 1 ligne signalée : 0 CIP invalide, "
                       "1 stupéfiant, 0 psychotrope, 0 quantité invalide"),
            1);
  // With its code replaced, the last flagged line is ordinary; the count of warnings must stay at
  // 2.
  Grid().SetCellFromColName("CIP", 3, "3400930833259");
  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  EXPECT_EQ(TraceCount("---Warning---"), 2);
  EXPECT_EQ(Status(), "Commande enregistrée : 2 lignes écrites, aucune signalée");

  // The order was saved and holds the piece, so the unmark goes through although UnmarkAnyway is
  // false, the answer that would cancel it.
  QTest::mouseClick(Form->Button2, Qt::LeftButton);
  // Read right after the click: the list of pieces is asked for first, and the request that
  // unmarks is sent only after the reply.
  EXPECT_EQ(Status(), "Démarquage : liste des pièces demandée à la Gestion");
  ASSERT_TRUE(
      WaitUntil([&] { return peer.Requests.back() == "VIDERLISTEPIECESATELETRANSMETTRE|"; }));
  EXPECT_EQ(Status(), "Pièces démarquées");
  EXPECT_TRUE(Dialogs.empty());
}

// ------------------------------------------------------------------------------ status line

// "Commande enregistrée" holds until the order changes: from then on, until the next save, the
// line says that the order has unsaved changes, in front of whatever else it says. A key typed
// and taken back by Escape changes nothing.
TEST_F(OrvadoOptions, StatusSaysTheOrderHasUnsavedChangesUntilTheNextSave) {
  TGestionServer peer;
  peer.List = "FA10001";
  peer.Pieces["FA10001"] = Piece(
      "FA10001",
      {{"3400930833259", "A", "2"}, {"3400930833250", "B", "1"}, {"3400930000011", "C", "3"}});
  Start(peer.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  ASSERT_TRUE(Load(4));
  const std::string unsaved = "Modifications non sauvegardées";
  // An empty Status marks a change that must leave the order, and so the text of the last save, as
  // they were.
  struct C {
    const char* Name;
    std::function<void()> Change;
    std::string Status;  // just after the change
  };
  // The cases build on one another: the undo restores the row deleted by the case before it, so
  // their order must be kept. The loop saves after each one, so the undo also comes after a save
  // and must count as a new change.
  const std::vector<C> cases = {
      {"a typed quantity", [this] { TypeInto(Col("Qté"), 1, "5"); }, unsaved},
      {"a row deleted",
       [this] {
         Grid().SetRow(2);
         QTest::mouseClick(Form->SpeedButton1, Qt::LeftButton);
       },
       unsaved},
      {"a deletion undone", [this] { QTest::keyClick(Control(), Qt::Key_Z, Qt::ControlModifier); },
       unsaved + " — Annulé : suppression de la ligne FA10001 3400930833250"},
      {"a key taken back by Escape",
       [this] {
         ClickCell(Control(), Col("Qté"), 1);
         QTest::keyClicks(Control(), "8");
         QTest::keyClick(Control()->InplaceEditor(), Qt::Key_Escape);
       },
       ""},
  };
  std::string saved = "Commande enregistrée : 3 lignes écrites";
  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  ASSERT_EQ(Status(), saved);
  for (const C& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    // Falls back on the text of the latest save, updated at the end of each turn.
    const std::string expected = c.Status.empty() ? saved : c.Status;
    EXPECT_EQ(Status(), expected);
    EXPECT_EQ(Form->accessibleDescription().toStdString(), expected);
    EXPECT_EQ(Form->HasUnsavedChanges(), !c.Status.empty());
    QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
    // The titles and the empty last row are taken off: 5 - 2 = 3 lines at first, 4 - 2 = 2 after
    // the deletion, and 3 again after the undo.
    saved =
        "Commande enregistrée : " + std::to_string(Grid().GetRowCount() - 2) + " lignes écrites";
    EXPECT_EQ(Status(), saved);
  }
  EXPECT_TRUE(Dialogs.empty());
}

// The list names three pieces but AV1207 has no reply prepared, and the load must still end as
// complete with 2 pieces and 2 + 1 = 3 lines.
TEST_F(OrvadoOptions, StatusOfALoadAnsweredInFull) {
  TGestionServer peer;
  peer.List = "FA10001;DE2001;AV1207";
  peer.Pieces["FA10001"] = Piece("FA10001", {{"3400930833259", "A", "2"}, {"1234562", "B", "1"}});
  peer.Pieces["DE2001"] = Piece("DE2001", {{"3400930833259", "C", "5"}});
  Start(peer.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  EXPECT_EQ(Status(), "Chargement en cours : liste des pièces demandée à la Gestion");
  // The time taken varies from run to run, so only its form is fixed: seconds with one decimal
  // after a comma, such as "0,1 s".
  const std::regex done("Chargement terminé : 2 pièces, 3 lignes en [0-9]+,[0-9] s");
  ASSERT_TRUE(WaitUntil([&] { return std::regex_match(Status(), done); })) << Status();
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());
  EXPECT_EQ(Form->Status->Label()->text().toStdString(), Status());
  EXPECT_TRUE(Form->Status->Label()->toolTip().isEmpty()) << "the whole text is shown";
  // The final text must still be there a little later, not replaced by a message about missing
  // replies.
  QTest::qWait(300);
  EXPECT_TRUE(std::regex_match(Status(), done)) << Status();
  EXPECT_EQ(TraceCount("---Warning---"), 0);

  EXPECT_TRUE(Dialogs.empty());
}

// The simulator program as the Gestion: a load, unmarking, then a load that finds nothing.
TEST_F(OrvadoOptions, StatusWithTheSimulatorProgram) {
  // One piece per line, with the same five header fields and five fields per order line as Piece()
  // builds: two lines for the first piece and one for the second, hence 3.
  WriteFileBytes("pieces.txt",
                 "FA12345;01/12/2026;CLIENT;10,00;comptant;3400930833259;A;2;1,00;2,1;"
                 "1234562;B;1;1,00;2,1\n"
                 "DE1234;02/12/2026;CLIENT;5,00;comptant;3400930833259;C;3;1,00;5,5\n");
  TSimulator simulator({"0", "pieces.txt"}, ".");
  const uint16_t port = simulator.Port();
  ASSERT_NE(port, 0) << simulator.Err;
  Start(port, BothOn);

  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  const std::regex done("Chargement terminé : 2 pièces, 3 lignes en [0-9]+,[0-9] s");
  ASSERT_TRUE(WaitUntil([&] { return std::regex_match(Status(), done); })) << Status();
  // Saving before unmarking puts both pieces in the saved order, so the unmark is not cancelled by
  // the fixture's default answer.
  QTest::mouseClick(Form->SauvegarderCommande_Button, Qt::LeftButton);
  QTest::mouseClick(Form->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return simulator.Printed("VIDERLISTEPIECESATELETRANSMETTRE"); }));
  EXPECT_EQ(Status(), "Pièces démarquées");
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  // Unmarking has emptied the simulator's list, so the same request now ends with nothing to load,
  // which has its own text rather than counts of zero.
  ASSERT_TRUE(WaitUntil([&] {
    return Status() == "Chargement terminé : aucune pièce à télétransmettre";
  })) << Status();
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());
  EXPECT_TRUE(Dialogs.empty());
  // The program is ended here and its exit awaited, so it does not run on past the test.
  simulator.FProcess.terminate();
  EXPECT_TRUE(simulator.Finished());
}

// What the status line says of each end of an unmark check.
TEST_F(OrvadoOptions, StatusFollowsTheUnmarkCheck) {
  TGestionServer peer;
  peer.List = "FA10001";
  peer.Pieces["FA10001"] = Piece("FA10001", {{"3400930833259", "A", "2"}});
  Start(peer.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  ASSERT_TRUE(Load(2));
  std::string whileAsked;
  // Replaces the fixture's answer to note what the line says while the question is open, a text
  // that is gone once the answer is given.
  SetUnmarkQuestion([&](QWidget*, const std::vector<std::string>&) {
    whileAsked = Status();
    return UnmarkAnyway;
  });
  // Refusal comes first: the second turn then also shows that a cancelled unmark can be started
  // again. Nothing was saved in this test, so the one loaded piece counts as absent both times.
  for (const bool anyway : {false, true}) {
    UnmarkAnyway = anyway;
    QTest::mouseClick(Form->Button2, Qt::LeftButton);
    EXPECT_EQ(Status(), "Démarquage : liste des pièces demandée à la Gestion");
    const std::string end = anyway ? "Pièces démarquées" : "Démarquage annulé";
    ASSERT_TRUE(WaitUntil([&] { return Status() == end; })) << Status();
    EXPECT_EQ(whileAsked, "Démarquage : 1 pièce absente de la commande sauvegardée");
  }
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());

  // A Gestion that no longer answers: nothing unmarked, and the line says why.
  QUdpSocket silent;
  // A bound socket that is not read takes the datagrams without answering, which is a different
  // case from a port where nothing listens.
  ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
  Trace.reset();
  Form.reset();
  // A new day's start, not the start after a crash: the loaded order left no journal behind.
  fs::remove(CONST_JOURNAL_FILENAME);
  Start(silent.localPort(), "[Affichage]\r\nBarreEtat=1\r\n");
  // Shortens the wait for the list so that the test does not sit through the normal delay. It must
  // be set before the click that starts the check.
  Form->Session->UnmarkTimeoutMs = 200;
  QTest::mouseClick(Form->Button2, Qt::LeftButton);
  const std::string noAnswer =
      "Gestion injoignable (127.0.0.1:" + std::to_string(silent.localPort()) +
      ") — Démarquage non envoyé : la Gestion n'a pas répondu";
  ASSERT_TRUE(WaitUntil([&] { return Status() == noAnswer; })) << Status();
  // Only the failed unmark opens a dialog; the two earlier rounds must have added none.
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0],
            "Orvado_session:Demarquer: la Gestion n'a pas répondu, démarquage non envoyé");
}

// Only FA10230 has a reply prepared. After the silence interval the load is declared incomplete
// and names the other two, while the line received already stays counted.
TEST_F(OrvadoOptions, StatusNamesThePiecesLeftUnanswered) {
  TGestionServer peer;
  peer.List = "FA10230;FA10231;DE2051";
  peer.Pieces["FA10230"] = Piece("FA10230", {{"3400930833259", "A", "2"}, {"1234562", "B", "1"}});
  Start(peer.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  // Short enough for a quick test, yet long enough for the intermediate text awaited below to be
  // seen before it is replaced.
  Form->Status->SetSilenceInterval(700);
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] {
    return Status() == "Chargement en cours : 3 pièces listées, 1 reçue, 2 lignes";
  })) << Status();
  const std::string incomplete = "Chargement incomplet : 2 pièces sans réponse : FA10231, DE2051";
  ASSERT_TRUE(WaitUntil([&] { return Status().starts_with(incomplete); })) << Status();
  EXPECT_EQ(Status(), incomplete + " (reçues : 1 pièce, 2 lignes)");
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());
  // The tooltip holds the whole text exactly when the line cuts it.
  const QLabel* label = Form->Status->Label();
  EXPECT_EQ(label->toolTip().toStdString(),
            label->text().toStdString() == Status() ? std::string() : Status());
  EXPECT_EQ(TraceCount("Orvado_status:" + incomplete), 1);
  EXPECT_FALSE(Form->Status->LinkDown()) << "the Gestion answered";
  // Longer than the 700 ms interval, so a warning repeated at each interval would have shown up by
  // now.
  QTest::qWait(1000);
  EXPECT_EQ(TraceCount("---Warning---"), 1) << "one warning per load";

  // The missing pieces come after all: the load ends normally.
  peer.Pieces["FA10231"] = Piece("FA10231", {{"1234562", "C", "1"}});
  peer.Pieces["DE2051"] = Piece("DE2051", {{"3400930833259", "D", "4"}});
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] {
    return Status().starts_with("Chargement terminé : 3 pièces, 4 lignes");
  })) << Status();
  EXPECT_TRUE(Dialogs.empty());
}

// Twenty pieces named: more than the line holds. It ends with an ellipsis, and only then does
// the tooltip carry the whole text.
TEST_F(OrvadoOptions, StatusTooltipOnlyWhenTheLineCutsTheText) {
  TGestionServer peer;
  // Gives "FA10201;FA10202;…;FA10220", with the separator before each code but the first. No reply
  // is prepared, so all twenty end up in the text.
  for (int i = 1; i <= 20; ++i) peer.List += (i > 1 ? ";FA" : "FA") + std::to_string(10200 + i);
  Start(peer.Port(), "[Affichage]\r\nBarreEtat=1\r\n");
  Form->Status->SetSilenceInterval(300);
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] {
    return Status().find("Chargement incomplet : 20 pièces sans réponse : FA10201,") !=
           std::string::npos;
  })) << Status();
  const QLabel* label = Form->Status->Label();
  // U+2026 is the single ellipsis character. The label holds the shortened text, while Status()
  // and the tooltip keep the whole one.
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  EXPECT_EQ(label->toolTip().toStdString(), Status());
}

// The port is free, so nothing answers there. The line first reports the link, then adds the
// outcome of the load behind it once the silence interval has passed, the two joined by a dash.
TEST_F(OrvadoOptions, StatusSaysWhenTheGestionCannotBeReached) {
  const uint16_t port = FreePort();
  Start(port, "[Affichage]\r\nBarreEtat=1\r\n");
  Form->Status->SetSilenceInterval(500);
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  const std::string down = "Gestion injoignable (127.0.0.1:" + std::to_string(port) + ")";
  ASSERT_TRUE(WaitUntil([&] { return Status().starts_with(down); })) << Status();
  ASSERT_TRUE(WaitUntil([&] {
    return Status() == down + " — Chargement incomplet : liste des pièces non reçue";
  })) << Status();
  EXPECT_EQ(Form->accessibleDescription().toStdString(), Status());

  // The Gestion comes up: the first datagram from it puts the link back.
  TGestionServer peer(port);
  // The peer must have got the very port that the form was started with, or the form would go on
  // talking to nobody.
  ASSERT_EQ(peer.Port(), port);
  peer.List = "FA10001";
  peer.Pieces["FA10001"] = Piece("FA10001", {{"3400930833259", "A", "2"}});
  QTest::mouseClick(Form->RecupLignes_Button, Qt::LeftButton);
  // A longer limit than the default is given here for the link to come back and the load to
  // finish.
  ASSERT_TRUE(WaitUntil(
      [&] { return Status().starts_with("Chargement terminé : 1 pièce, 1 ligne en"); }, 8000))
      << Status();
  EXPECT_FALSE(Form->Status->LinkDown());
  EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
