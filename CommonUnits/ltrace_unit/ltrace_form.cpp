#include "ltrace_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "lwindow_fit.h"

TTrace_Form* Trace_Form = nullptr;

namespace {
const QPoint kDesignPos(29, 696);
const QSize kDesignSize(1820, 374);
}  // namespace

TTrace_Form::TTrace_Form(QWidget* AParent) : QWidget(AParent) {
  setObjectName("Trace_Form");
  setWindowTitle("Trace_Form");

  Button1 = new QPushButton("Clear", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(672, 8, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  static const int kPos[10][2] = {{8, 8},    {216, 0},  {416, 0},  {600, 0}, {8, 24},
                                  {216, 16}, {416, 16}, {600, 16}, {8, 40},  {216, 32}};
  for (int i = 0; i < 10; ++i) {
    const QString name = QStringLiteral("Label%1").arg(i + 1);
    Label[i] = new QLabel(name, this);
    Label[i]->setObjectName(name);
    Label[i]->move(kPos[i][0], kPos[i][1]);
    Label[i]->adjustSize();
  }

  Trace_Memo = new QPlainTextEdit(this);
  Trace_Memo->setObjectName("Trace_Memo");
  Trace_Memo->setGeometry(8, 56, 1800, 312);
  Trace_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Trace_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The trace only grows; an undo history of it would double its memory.
  Trace_Memo->document()->setUndoRedoEnabled(false);
  Trace_Memo->setPlainText("Trace_Memo");
  FLines.emplace_back("Trace_Memo");
  FShown = 1;
  FFlushTimer = new QTimer(this);
  FFlushTimer->setSingleShot(true);
  connect(FFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
  connect(Trace_Memo->document(), &QTextDocument::contentsChange, this,
          [this](int APosition, int, int AAdded) {
            // An edit by the user changes lines already saved: the next save rewrites the file.
            if (!FAppending) UserEdited(APosition, AAdded);
          });
  // Lines waiting for their flush go in before anything the user types or pastes.
  Trace_Memo->installEventFilter(this);
  Trace_Memo->viewport()->installEventFilter(this);
  connect(Trace_Memo, &QPlainTextEdit::textChanged, this, [this] { Trace_MemoChange(); });

  FitWindow(this, kDesignPos, kDesignSize);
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
  FAppending = true;
  Trace_Memo->clear();
  FAppending = false;
  FLines.clear();
  FShown = 0;
  FFlushTimer->stop();
  ++FGeneration;
  FInitialFirst = false;
  FTrimmed = 0;
  FNotice.clear();
}

void TTrace_Form::Trace_MemoChange() {}

void TTrace_Form::KeepClearOf(const QRect& ARect) {
  if (frameGeometry().intersects(ARect))
    FitWindow(this, kDesignPos, kDesignSize, ARect.bottom() + 1);
}

void TTrace_Form::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  Trace_Memo->resize(Trace_Memo->size() - ShrinkStep(this, kDesignSize, FShrunk));
}

void TTrace_Form::closeEvent(QCloseEvent* AEvent) {
  M->Mess(1);
  AEvent->accept();  // a secondary window is only hidden
}

bool TTrace_Form::eventFilter(QObject* AWatched, QEvent* AEvent) {
  switch (AEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::Drop:
      Flush();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

namespace {

// A line as the box shows it. Characters that QTextCursor::insertText turns into block breaks
// are shown as their control pictures, so that one line stays one block.
QString Displayed(const std::string& ALine) {
  QString text = QString::fromUtf8(ALine.data(), static_cast<qsizetype>(ALine.size()));
  for (QChar& c : text) {
    if (c == u'\n')
      c = QChar(0x240A);
    else if (c == u'\r')
      c = QChar(0x240D);
    else if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
      c = QChar(QChar::ReplacementCharacter);
  }
  return text;
}

}  // namespace

void TTrace_Form::AppendLine(const std::string& ALine) {
  FLines.push_back(ALine);
  if (static_cast<int64_t>(FLines.size()) > CONST_MAX_LINES) Trim();
  // Every insertion into a long QPlainTextEdit has a large fixed cost (document change,
  // scroll bar, a blit of the box to scroll it), far above that of the line itself: the lines
  // go in together, at the next event-loop turn after a quiet spell and at most every
  // CONST_FLUSH_MS while lines keep coming.
  if (!FFlushTimer->isActive()) {
    const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : CONST_FLUSH_MS;
    FFlushTimer->start(static_cast<int>(since >= CONST_FLUSH_MS ? 0 : CONST_FLUSH_MS - since));
  }
}

void TTrace_Form::Flush() {
  FFlushTimer->stop();
  if (FShown >= FLines.size()) return;
  FSinceFlush.start();
  QString text;
  // A line after lines already shown starts a new block; into an empty box the first line
  // goes as it is (an empty first line then reads as one empty line, as it should).
  for (size_t i = FShown; i < FLines.size(); ++i) {
    if (i > 0) text += QChar(u'\n');
    text += Displayed(FLines[i]);
  }
  FAppending = true;
  QTextCursor cursor(Trace_Memo->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  FAppending = false;
  FShown = FLines.size();
  // Caret to the end of the text, so the box shows the newest line.
  Trace_Memo->moveCursor(QTextCursor::End);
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
  if (FShown > pinned) {
    QTextDocument* doc = Trace_Memo->document();
    const QTextBlock from = doc->findBlockByNumber(static_cast<int>(pinned));
    const QTextBlock to = doc->findBlockByNumber(static_cast<int>(std::min(end, FShown) - 1));
    FAppending = true;
    QTextCursor cursor(doc);
    cursor.setPosition(from.position());
    cursor.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(Displayed(FNotice));
    FAppending = false;
    FShown = FShown >= end ? FShown - (end - pinned) + 1 : pinned + 1;
  }
  FLines[pinned] = FNotice;
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(pinned) + 1,
               FLines.begin() + static_cast<std::ptrdiff_t>(end));
  TraceViewReplaced(this, oldGeneration, static_cast<int64_t>(pinned),
                    static_cast<int64_t>(end - pinned), 1);
}

void TTrace_Form::UserEdited(int APosition, int AAdded) {
  ++FGeneration;
  // The blocks from the one holding the edit to the one where the inserted text ends are
  // taken back from the box; the shown lines before and after them are untouched bytes.
  const QTextDocument* doc = Trace_Memo->document();
  const size_t blocks = doc->isEmpty() ? 0 : static_cast<size_t>(doc->blockCount());
  size_t first = 0;
  size_t last = 0;
  if (blocks > 0) {
    first = static_cast<size_t>(doc->findBlock(APosition).blockNumber());
    const QTextBlock end = doc->findBlock(APosition + AAdded);
    last = end.isValid() ? static_cast<size_t>(end.blockNumber()) : blocks - 1;
  }
  const size_t after = blocks > 0 ? blocks - last - 1 : 0;
  if (blocks == 0 || first > last || first > FShown || after > FShown - first) {
    first = 0;
    last = blocks > 0 ? blocks - 1 : 0;
  }
  const size_t keptAfter = blocks > 0 ? blocks - last - 1 : 0;
  std::vector<std::string> edited;
  if (blocks > 0) {
    for (QTextBlock b = doc->findBlockByNumber(static_cast<int>(first));
         b.isValid() && b.blockNumber() <= static_cast<int>(last); b = b.next())
      edited.push_back(b.text().toStdString());
  }
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(first),
               FLines.begin() + static_cast<std::ptrdiff_t>(FShown - keptAfter));
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(first), edited.begin(), edited.end());
  FShown = blocks;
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
