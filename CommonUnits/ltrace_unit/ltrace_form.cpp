#include "ltrace_form.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "lwindow_fit.h"

TTrace_Form* Trace_Form = nullptr;

namespace {
const QPoint CONST_DESIGN_POS(29, 696);
const QSize CONST_DESIGN_SIZE(1820, 374);

// A line as the box shows it. Characters that would break it over several lines on screen are
// shown as their control pictures (or U+FFFD), so that one line stays one row.
QString Displayed(const std::string& ALine) {
  QString text = QString::fromUtf8(ALine.data(), static_cast<qsizetype>(ALine.size()));
  for (QChar& c : text) {
    if (c == u'\n')
      c = QChar(0x240A);
    else if (c == u'\r')
      c = QChar(0x240D);
    else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
      c = QChar(QChar::ReplacementCharacter);
  }
  return text;
}

// Every row as tall as one line of text and as wide as the widest line shown, so that the view
// asks for no size line by line and scrolls sideways to the end of a long line.
class TLineDelegate : public QStyledItemDelegate {
 public:
  explicit TLineDelegate(TTraceMemo* AMemo) : QStyledItemDelegate(AMemo), FMemo(AMemo) {}
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    // The frame around the text of a one-character line, then the widest line in it.
    option.text = QStringLiteral("X");
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QSize frame = style->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), widget);
    return {frame.width() - option.fontMetrics.horizontalAdvance(option.text) + FMemo->Widest(),
            frame.height()};
  }

 private:
  TTraceMemo* FMemo;
};

}  // namespace

// The rows of the box: the lines of the window it shows, read where the window keeps them.
class TTraceLines : public QAbstractListModel {
 public:
  explicit TTraceLines(TTrace_Form* AForm) : QAbstractListModel(AForm), FForm(AForm) {}
  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FForm->FShown);
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!Valid(AIndex) || (ARole != Qt::DisplayRole && ARole != Qt::EditRole)) return {};
    return Displayed(FForm->FLines[static_cast<size_t>(AIndex.row())]);
  }
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override {
    if (!Valid(AIndex)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
  }
  bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override {
    if (!Valid(AIndex) || ARole != Qt::EditRole) return false;
    FForm->UserEdited(static_cast<size_t>(AIndex.row()), AValue.toString());
    return true;
  }

  // The window changes its lines between these calls.
  void BeginAppend(size_t AFirst, size_t ALast) {
    beginInsertRows({}, static_cast<int>(AFirst), static_cast<int>(ALast));
  }
  void EndAppend() { endInsertRows(); }
  void BeginRemove(size_t AFirst, size_t ALast) {
    beginRemoveRows({}, static_cast<int>(AFirst), static_cast<int>(ALast));
  }
  void EndRemove() { endRemoveRows(); }
  void BeginClear() { beginResetModel(); }
  void EndClear() { endResetModel(); }
  void Changed(size_t ARow) {
    const QModelIndex row = index(static_cast<int>(ARow));
    emit dataChanged(row, row, {Qt::DisplayRole, Qt::EditRole});
  }

 private:
  bool Valid(const QModelIndex& AIndex) const {
    return AIndex.isValid() && AIndex.row() >= 0 &&
           static_cast<size_t>(AIndex.row()) < FForm->FShown;
  }
  TTrace_Form* FForm;
};

TTraceMemo::TTraceMemo(QWidget* AParent) : QListView(AParent) {
  setUniformItemSizes(true);
  setSelectionMode(ExtendedSelection);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(ScrollPerPixel);
  setItemDelegate(new TLineDelegate(this));
  TakeFontWidths();
  // The box's menu, as a text box has one (Ctrl+C and Ctrl+A work without it).
  auto* copy = new QAction(QStringLiteral("Copier"), this);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { CopySelection(); });
  auto* all = new QAction(QStringLiteral("Tout sélectionner"), this);
  all->setShortcut(QKeySequence::SelectAll);
  all->setShortcutContext(Qt::WidgetShortcut);
  connect(all, &QAction::triggered, this, [this] { selectAll(); });
  addActions({copy, all});
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString TTraceMemo::SelectedText() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  if (rows.empty() && currentIndex().isValid()) rows.push_back(currentIndex().row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QString text;
  for (const int row : rows) {
    if (!text.isEmpty() || row != rows.front()) text += u'\n';
    text += model()->index(row, 0).data().toString();
  }
  return text;
}

void TTraceMemo::CopySelection() const {
  if (selectionModel()->hasSelection() || currentIndex().isValid())
    QGuiApplication::clipboard()->setText(SelectedText());
}

void TTraceMemo::Measure(const QString& AText) {
  // Shaping every line to measure it would cost more than all the rest of showing it. The widths
  // of its characters one by one add up to what it takes once shaped, give or take kerning,
  // which in a text of this kind narrows it: a row is as wide as its line, or a little wider.
  // A character past U+00FF counts as the font's widest.
  qreal width = 0;
  for (const QChar c : AText)
    width += c.unicode() < FAdvance.size() ? FAdvance[c.unicode()] : FMaxAdvance;
  FWidest = std::max(FWidest, static_cast<int>(std::min<qreal>(std::ceil(width), QWIDGETSIZE_MAX)));
}

void TTraceMemo::TakeFontWidths() {
  const QFontMetricsF metrics(font());
  FMaxAdvance = metrics.maxWidth();
  for (size_t c = 0; c < FAdvance.size(); ++c)
    FAdvance[c] = std::max<qreal>(metrics.horizontalAdvance(QChar(static_cast<char16_t>(c))), 0);
}

void TTraceMemo::changeEvent(QEvent* AEvent) {
  QListView::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) TakeFontWidths();
}

TTrace_Form::TTrace_Form(QWidget* AParent) : QWidget(AParent) {
  setObjectName("Trace_Form");
  setWindowTitle("Trace_Form");

  Button1 = new QPushButton("Clear", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(672, 8, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  static const int CONST_POS[10][2] = {{8, 8},    {216, 0},  {416, 0},  {600, 0}, {8, 24},
                                       {216, 16}, {416, 16}, {600, 16}, {8, 40},  {216, 32}};
  for (int i = 0; i < 10; ++i) {
    const QString name = QStringLiteral("Label%1").arg(i + 1);
    Label[i] = new QLabel(name, this);
    Label[i]->setObjectName(name);
    Label[i]->move(CONST_POS[i][0], CONST_POS[i][1]);
    Label[i]->adjustSize();
  }

  FLines.emplace_back("Trace_Memo");
  FShown = 1;
  FModel = new TTraceLines(this);
  Trace_Memo = new TTraceMemo(this);
  Trace_Memo->setObjectName("Trace_Memo");
  Trace_Memo->setGeometry(8, 56, 1800, 312);
  Trace_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Trace_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Trace_Memo->setModel(FModel);
  Trace_Memo->Measure(Displayed(FLines[0]));
  Trace_Memo->selectionModel()->setCurrentIndex(FModel->index(0), QItemSelectionModel::NoUpdate);
  FFlushTimer = new QTimer(this);
  FFlushTimer->setSingleShot(true);
  connect(FFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FModel, signal, this, [this] { Trace_MemoChange(); });
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { Trace_MemoChange(); });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { Trace_MemoChange(); });

  FitWindow(this, CONST_DESIGN_POS, CONST_DESIGN_SIZE);
  Trace_Form = this;
  SetTraceView(this);
  FormCreate();
  // A new session: what an earlier one left in the trace file is kept before anything saves.
  StartTraceSession();
}

TTrace_Form::~TTrace_Form() {
  if (GetTraceView() == this) SetTraceView(nullptr);
  if (Trace_Form == this) Trace_Form = nullptr;
}

void TTrace_Form::FormCreate() {
  show();
}

void TTrace_Form::Button1Click() {
  FModel->BeginClear();
  FLines.clear();
  FShown = 0;
  FModel->EndClear();
  Trace_Memo->ForgetWidths();
  FFlushTimer->stop();
  ++FGeneration;
  FInitialFirst = false;
  FTrimmed = 0;
  FNotice.clear();
}

void TTrace_Form::Trace_MemoChange() {}

void TTrace_Form::KeepClearOf(const QRect& ARect) {
  if (frameGeometry().intersects(ARect))
    FitWindow(this, CONST_DESIGN_POS, CONST_DESIGN_SIZE, ARect.bottom() + 1);
}

void TTrace_Form::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  Trace_Memo->resize(Trace_Memo->size() - ShrinkStep(this, CONST_DESIGN_SIZE, FShrunk));
}

void TTrace_Form::closeEvent(QCloseEvent* AEvent) {
  M->Mess(1);
  AEvent->accept();  // a secondary window is only hidden
}

void TTrace_Form::AppendLine(const std::string& ALine) {
  FLines.push_back(ALine);
  if (static_cast<int64_t>(FLines.size()) > CONST_MAX_LINES) Trim();
  // Each insertion lays the whole list out again and scrolls it: the lines go in together, at
  // the next event-loop turn after a quiet spell and at most every CONST_FLUSH_MS while lines
  // keep coming.
  if (!FFlushTimer->isActive()) {
    const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : CONST_FLUSH_MS;
    FFlushTimer->start(static_cast<int>(since >= CONST_FLUSH_MS ? 0 : CONST_FLUSH_MS - since));
  }
}

void TTrace_Form::Flush() {
  FFlushTimer->stop();
  if (FShown >= FLines.size()) return;
  FSinceFlush.start();
  for (size_t i = FShown; i < FLines.size(); ++i) Trace_Memo->Measure(Displayed(FLines[i]));
  FModel->BeginAppend(FShown, FLines.size() - 1);
  FShown = FLines.size();
  FModel->EndAppend();
  // Caret to the last line, so that the box shows the newest one; a line being edited or a
  // selection being dragged keeps its place until the user is done.
  if (Trace_Memo->InUse()) return;
  Trace_Memo->selectionModel()->setCurrentIndex(FModel->index(static_cast<int>(FShown) - 1),
                                                QItemSelectionModel::NoUpdate);
  Trace_Memo->scrollToBottom();
}

std::string TTrace_Form::TrimNotice(int64_t ALines, bool AArchived) {
  std::string line =
      "Trace_Form : " + std::to_string(ALines) + " lignes plus anciennes retirees de la fenetre";
  if (!AArchived) return line + ", perdues (ecriture impossible dans " + TraceArchiveName(1) + ")";
  return line + ", enregistrees dans " + TraceArchiveName(1) + " (les plus recentes) a " +
         TraceArchiveName(CONST_TRACE_ARCHIVES);
}

void TTrace_Form::Trim() {
  // The initial line stays first, and the previous notice gives way to the new one.
  const size_t pinned = FInitialFirst && !FLines.empty() && FLines[0] == "Trace_Memo" ? 1 : 0;
  const bool hadNotice = !FNotice.empty() && FLines.size() > pinned && FLines[pinned] == FNotice;
  const size_t start = pinned + (hadNotice ? 1 : 0);
  const size_t count = std::min(static_cast<size_t>(CONST_TRIM_LINES),
                                FLines.size() - std::min(start, FLines.size()));
  if (count == 0) return;
  const auto first = FLines.begin() + static_cast<std::ptrdiff_t>(start);
  const bool archived = ArchiveTraceLines(
      std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(count)));
  FTrimmed += static_cast<int64_t>(count);
  FNotice = TrimNotice(FTrimmed, archived);

  // Lines [pinned, end) become the one notice line, in the list and in the box.
  const size_t end = start + count;
  const int64_t oldGeneration = FGeneration;
  ++FGeneration;
  const size_t shownEnd = std::min(end, FShown);
  const bool shown = FShown > pinned;
  if (shownEnd > pinned + 1) FModel->BeginRemove(pinned + 1, shownEnd - 1);
  FLines[pinned] = FNotice;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(pinned) + 1,
               FLines.begin() + static_cast<std::ptrdiff_t>(end));
  if (shown) FShown = FShown >= end ? FShown - (end - pinned) + 1 : pinned + 1;
  if (shownEnd > pinned + 1) FModel->EndRemove();
  if (shown) {
    Trace_Memo->Measure(Displayed(FNotice));
    FModel->Changed(pinned);
  }
  TraceViewReplaced(this, oldGeneration, static_cast<int64_t>(pinned),
                    static_cast<int64_t>(end - pinned), 1);
}

void TTrace_Form::UserEdited(size_t ARow, const QString& AText) {
  // A line given back as it was shown keeps its bytes, even those the box could not show.
  if (ARow >= FShown || AText == Displayed(FLines[ARow])) return;
  // The line changed where the trace file may already hold it: the next save rewrites the file.
  ++FGeneration;
  FLines[ARow] = AText.toStdString();
  Trace_Memo->Measure(AText);
  FModel->Changed(ARow);
}

int64_t TTrace_Form::LineCount() const {
  return static_cast<int64_t>(FLines.size());
}

std::vector<std::string> TTrace_Form::LinesFrom(int64_t AFirst) const {
  const size_t first = AFirst < 0 ? 0 : static_cast<size_t>(AFirst);
  if (first >= FLines.size()) return {};
  return std::vector<std::string>(FLines.begin() + static_cast<std::ptrdiff_t>(first),
                                  FLines.end());
}

std::vector<std::string> TTrace_Form::AllLines() const {
  return FLines;
}

void TTrace_Form::Repaint() {
  // Callers refresh once per step of a long operation (every part of a message): beyond the
  // rate at which a screen shows anything, a repaint only costs, and the flush timer shows
  // the lines of a skipped one.
  if (FSinceRepaint.isValid() && FSinceRepaint.elapsed() < CONST_REPAINT_MS) return;
  FSinceRepaint.start();
  Flush();
  Trace_Memo->viewport()->repaint();
}
