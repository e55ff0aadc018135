// The main window: loads the pieces waiting for teletransmission and saves the order.
#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;
class TStringGrid;

inline constexpr const char* CONST_PARAMETRES_FILENAME = "./Data/Parametres.ini";
inline constexpr const char* CONST_ECHANGEFILENAME = "./Data/Commande/Commandes.txt";

class TOrvado_Form : public QWidget {
  Q_OBJECT

 public:
  explicit TOrvado_Form(QWidget* AParent = nullptr);
  ~TOrvado_Form() override;

  void FormCreate();
  void RecupLignes_ButtonClick();
  void SauvegarderCommande_ButtonClick();
  void SpeedButton1Click();
  void Button2Click();
  void Button1Click();

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* SauvegarderCommande_Button;
  QPushButton* RecupLignes_Button;
  QToolButton* SpeedButton1;
  TStringGrid* Teletrans_StringGrid;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
};

extern TOrvado_Form* Orvado_Form;
