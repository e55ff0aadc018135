// "Commandes sauvegardées": the orders kept in the history, newest first, each with the date and
// time of its save, its lines and pieces, and a preview of the chosen one's lines. "Reprendre"
// (or Return, or a double click) hands the chosen order over and closes the window.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "Orvado_historique.h"

class QLabel;
class QPushButton;
class QTableView;
class TSavedOrdersModel;
class TSavedLinesModel;

class TSavedOrdersWindow : public QDialog {
  Q_OBJECT

 public:
  // Lists the copies of ADir; a copy is read once its row is shown, so that a history of a
  // thousand orders opens at once.
  explicit TSavedOrdersWindow(QWidget* AParent,
                              const QString& ADir = QString::fromUtf8(CONST_HISTORIQUE_DIRNAME));
  ~TSavedOrdersWindow() override;

  // The save of the list's current row, as its preview shows it; null when there is none.
  const TSavedOrder* Current() const;

  QTableView* List = nullptr;     // the saves, newest first
  QTableView* Preview = nullptr;  // the current save's lines
  QLabel* Summary = nullptr;      // which save the preview shows
  QPushButton* Resume = nullptr;  // "Reprendre"
  QPushButton* CloseButton = nullptr;

 signals:
  // The order to put back in the grid; the window closes right after.
  void Chosen(const TSavedOrder& AOrder);

 private:
  void ShowCurrent();
  void Choose();

  QDir FDir;
  TSavedOrdersModel* FOrders = nullptr;
  TSavedLinesModel* FLines = nullptr;
  std::unique_ptr<TSavedOrder> FCurrent;
};
