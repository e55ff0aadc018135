// Finding a line of the order: a bar under the main window's grid (Ctrl+F) whose text moves the
// current cell to the next cell that contains it, case and accents aside. F3 and Shift+F3 go to
// the next and previous one; Escape gives the keyboard back to the grid. Nothing of the order
// changes: only the current cell moves.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QToolButton;
class TMyStringGrid;
class TStringGrid;

inline constexpr const char* CONST_FIND_NOT_FOUND = "introuvable";

// What a find compares: the text without case or accents ("ZOLPIDÉM" and "zolpidem" alike).
QString FoldForFind(const QString& AText);

// The data cell after (ACol, ARow), or before it, in reading order (along a row, then the next
// row), wrapping at the end, whose text contains AFolded (folded already); the start cell itself
// is tried first when AIncludeStart, else last. None when no cell holds it.
std::optional<std::pair<int32_t, int32_t>> FindCell(const TStringGrid* AGrid,
                                                    const QString& AFolded, int32_t ACol,
                                                    int32_t ARow, bool AForward,
                                                    bool AIncludeStart);

class TGridFind : public QWidget {
  Q_OBJECT

 public:
  // The bar goes under the grid, which gives up its height while the bar is open; the keys are
  // AWindow's (Ctrl+F, F3, Shift+F3).
  TGridFind(QWidget* AWindow, TMyStringGrid* AGrid);

  // Ctrl+F: the bar shown, the keyboard in its field, its text selected.
  void Open();
  // Escape: the bar hidden, the grid's height and the keyboard given back.
  void Close();
  bool IsOpen() const { return FOpen; }
  // F3 (forward) and Shift+F3: the next or previous cell holding the text; with no text yet,
  // the bar opens for one.
  void FindNext(bool AForward);

  QLineEdit* Field() const { return FField; }
  // "introuvable" when no cell holds the text, else empty.
  QString Result() const;

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // Moves the current cell to the next match (from the current cell itself when
  // AIncludeCurrent); says when there is none.
  void Find(bool AForward, bool AIncludeCurrent);
  void ShowResult(bool AFound);
  // Under the grid, its width; the bar's height and the gap above it are what the grid gives.
  void Place();
  int32_t TakenHeight() const;

  TMyStringGrid* FGrid;
  TStringGrid* FControl;
  QLineEdit* FField;
  QLabel* FResult;
  QToolButton* FClose;
  bool FOpen = false;
};
