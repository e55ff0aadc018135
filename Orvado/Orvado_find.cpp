#include "Orvado_find.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "lmystringgrid_unit.h"
#include "lstringgrid.h"

namespace {

constexpr int CONST_FIND_GAP = 2;  // between the grid and the bar

QString ToQ(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

}  // namespace

QString FoldForFind(const QString& AText) {
  // Most of an order's texts are plain ASCII, which only needs its case folded.
  if (std::all_of(AText.begin(), AText.end(), [](QChar C) { return C.unicode() < 0x80; })) {
    return AText.toCaseFolded();
  }
  // Accents come apart from their letters (É: E and a combining acute), and go.
  const QString decomposed = AText.normalized(QString::NormalizationForm_KD);
  QString folded;
  folded.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const QChar::Category category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing) {
      continue;
    }
    folded.append(c);
  }
  folded = folded.toCaseFolded();
  // Letters that no decomposition takes apart, as French writes them without the ligature.
  folded.replace(QChar(0x0153), QStringLiteral("oe"))
      .replace(QChar(0x00E6), QStringLiteral("ae"))
      .replace(QChar(0x00DF), QStringLiteral("ss"));
  return folded;
}

std::optional<std::pair<int32_t, int32_t>> FindCell(const TStringGrid* AGrid,
                                                    const QString& AFolded, int32_t ACol,
                                                    int32_t ARow, bool AForward,
                                                    bool AIncludeStart) {
  const int32_t fixedCols = AGrid->FixedCols(), fixedRows = AGrid->FixedRows();
  const int64_t cols = AGrid->ColCount() - fixedCols, rows = AGrid->RowCount() - fixedRows;
  if (AFolded.isEmpty() || cols <= 0 || rows <= 0) return std::nullopt;
  const int64_t cells = cols * rows;
  const int64_t start = std::clamp<int64_t>(ARow - fixedRows, 0, rows - 1) * cols +
                        std::clamp<int64_t>(ACol - fixedCols, 0, cols - 1);
  // The start cell comes first, or last, after going round.
  for (int64_t k = AIncludeStart ? 0 : 1; k < cells + (AIncludeStart ? 0 : 1); ++k) {
    const int64_t i = ((AForward ? start + k : start - k) % cells + cells) % cells;
    const auto col = static_cast<int32_t>(fixedCols + i % cols);
    const auto row = static_cast<int32_t>(fixedRows + i / cols);
    const std::string& text = AGrid->Cells(col, row);
    if (!text.empty() && FoldForFind(ToQ(text)).contains(AFolded)) return std::pair(col, row);
  }
  return std::nullopt;
}

TGridFind::TGridFind(QWidget* AWindow, TMyStringGrid* AGrid)
    : QWidget(AWindow),
      FGrid(AGrid),
      FControl(AGrid->GetGrid()),
      FField(new QLineEdit(this)),
      FResult(new QLabel(this)),
      FClose(new QToolButton(this)) {
  setObjectName("Recherche_Bar");
  auto* label = new QLabel(QString::fromUtf8("Rechercher :"), this);
  label->setBuddy(FField);
  FField->setObjectName("Recherche_Edit");
  FField->setAccessibleName("Rechercher dans la commande");
  FField->setPlaceholderText(QString::fromUtf8("pièce, CIP, désignation ou quantité"));
  FField->setClearButtonEnabled(false);
  FField->installEventFilter(this);
  FResult->setObjectName("Recherche_Resultat");
  FResult->setTextFormat(Qt::PlainText);
  FClose->setText(QString(QChar(0x00D7)));
  FClose->setAutoRaise(true);
  FClose->setAccessibleName("Fermer la recherche");
  FClose->setToolTip(QString::fromUtf8("Fermer la recherche (Échap)"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label);
  row->addWidget(FField, 1);
  row->addWidget(FResult);
  row->addWidget(FClose);
  hide();

  // Typing finds from the current cell on, that cell included: a longer text that still holds
  // there keeps it.
  connect(FField, &QLineEdit::textEdited, this, [this] { Find(true, true); });
  connect(FClose, &QToolButton::clicked, this, [this] { Close(); });
  auto key = [AWindow](const QKeySequence& AKeys, auto AAction) {
    auto* action = new QAction(AWindow);
    action->setShortcut(AKeys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, AWindow, AAction);
    AWindow->addAction(action);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Open(); });
  key(QKeySequence(Qt::Key_F3), [this] { FindNext(true); });
  key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(false); });
  // The bar follows the grid when the window is resized.
  FControl->installEventFilter(this);
}

int32_t TGridFind::TakenHeight() const {
  return layout()->sizeHint().height() + CONST_FIND_GAP;
}

void TGridFind::Place() {
  const QRect g = FControl->geometry();
  setGeometry(g.x(), g.y() + g.height() + CONST_FIND_GAP, g.width(),
              TakenHeight() - CONST_FIND_GAP);
}

void TGridFind::Open() {
  if (!FOpen) {
    FOpen = true;
    FControl->setGeometry(FControl->geometry().adjusted(0, 0, 0, -TakenHeight()));
    Place();
    show();
    // The grid's height decides whether its scroll bar takes room from the columns.
    FGrid->AutoSize();
  }
  FField->setFocus(Qt::ShortcutFocusReason);
  FField->selectAll();
}

void TGridFind::Close() {
  if (!FOpen) return;
  FOpen = false;
  // The keyboard goes back before the bar hides, so that it never lands on another control.
  FControl->setFocus(Qt::OtherFocusReason);
  hide();
  FControl->setGeometry(FControl->geometry().adjusted(0, 0, 0, TakenHeight()));
  FGrid->AutoSize();
  FControl->scrollTo(FControl->currentIndex());
}

void TGridFind::FindNext(bool AForward) {
  if (FField->text().isEmpty()) {
    Open();
    return;
  }
  Find(AForward, false);
  // Said where it can be read.
  if (!Result().isEmpty() && !FOpen) Open();
}

QString TGridFind::Result() const {
  return FResult->text();
}

void TGridFind::ShowResult(bool AFound) {
  const QString text = AFound ? QString() : QString::fromUtf8(CONST_FIND_NOT_FOUND);
  FResult->setText(text);
  FField->setAccessibleDescription(text);
}

void TGridFind::Find(bool AForward, bool AIncludeCurrent) {
  const QString needle = FoldForFind(FField->text());
  if (needle.isEmpty()) {
    ShowResult(true);
    return;
  }
  const auto cell =
      FindCell(FControl, needle, FControl->Col(), FControl->Row(), AForward, AIncludeCurrent);
  ShowResult(cell.has_value());
  if (!cell) return;
  // Through the select-cell handler, as the arrow keys move: the old-value tracking follows.
  if (cell->first != FControl->Col()) FControl->SetCol(cell->first);
  if (cell->second != FControl->Row()) FGrid->SetRow(cell->second);
  FControl->scrollTo(FControl->currentIndex());
}

bool TGridFind::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FControl) {
    if (FOpen && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Move)) Place();
    return false;
  }
  if (AWatched != FField) return false;
  const QEvent::Type type = AEvent->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  auto* e = static_cast<QKeyEvent*>(AEvent);
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (e->key() != Qt::Key_Escape && !enter) return false;
  // These keys are the field's, not the window's shortcuts.
  if (type == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  if (e->key() == Qt::Key_Escape) {
    Close();
  } else {
    Find(!(e->modifiers() & Qt::ShiftModifier), false);
  }
  return true;
}
