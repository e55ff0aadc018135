#include "ltrace_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TTrace_Form* Trace_Form = nullptr;

TTrace_Form::TTrace_Form(QWidget* AParent) : QWidget(AParent) {
  setObjectName("Trace_Form");
  setWindowTitle("Trace_Form");
  move(29, 696);
  resize(1820, 374);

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
  connect(Trace_Memo->document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
    // An edit by the user changes lines already saved: the next save rewrites the file.
    if (!FAppending) {
      ++FGeneration;
      FEmpty = Trace_Memo->document()->isEmpty();
    }
  });
  connect(Trace_Memo, &QPlainTextEdit::textChanged, this, [this] { Trace_MemoChange(); });

  Trace_Form = this;
  SetTraceView(this);
  FormCreate();
}

TTrace_Form::~TTrace_Form() {
  if (GetTraceView() == this) SetTraceView(nullptr);
  if (Trace_Form == this) Trace_Form = nullptr;
}

void TTrace_Form::FormCreate() {
  show();
}

void TTrace_Form::Button1Click() {
  Trace_Memo->clear();
  FEmpty = true;
  ++FGeneration;
}

void TTrace_Form::Trace_MemoChange() {}

void TTrace_Form::closeEvent(QCloseEvent* AEvent) {
  M->Mess(1);
  AEvent->accept();  // a secondary window is only hidden
}

void TTrace_Form::AppendLine(const std::string& ALine) {
  FAppending = true;
  const QString text = QString::fromUtf8(ALine.data(), static_cast<qsizetype>(ALine.size()));
  if (FEmpty) {
    FEmpty = false;
    Trace_Memo->setPlainText(text);
  } else if (Trace_Memo->document()->isEmpty()) {
    // One empty line so far, which appendPlainText would take for no line at all.
    QTextCursor cursor(Trace_Memo->document());
    cursor.insertBlock();
    cursor.insertText(text);
  } else {
    Trace_Memo->appendPlainText(text);
  }
  FAppending = false;
  // Caret to the end of the text, so the box shows the newest line.
  Trace_Memo->moveCursor(QTextCursor::End);
}

int64_t TTrace_Form::LineCount() const {
  return FEmpty ? 0 : Trace_Memo->document()->blockCount();
}

std::vector<std::string> TTrace_Form::LinesFrom(int64_t AFirst) const {
  std::vector<std::string> lines;
  if (FEmpty) return lines;
  const QTextDocument* doc = Trace_Memo->document();
  for (QTextBlock b = doc->findBlockByNumber(static_cast<int>(AFirst < 0 ? 0 : AFirst));
       b.isValid(); b = b.next()) {
    lines.push_back(b.text().toStdString());
  }
  return lines;
}

std::vector<std::string> TTrace_Form::AllLines() const {
  return LinesFrom(0);
}

void TTrace_Form::Repaint() {
  Trace_Memo->viewport()->repaint();
}
