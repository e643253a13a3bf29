// The bottom panel: a raised panel with the transfer and run buttons laid
// out over it, whose own text is the status line. The text is drawn centred
// in the room the buttons leave between their two groups, wrapped there
// when it is long, so that it never runs under a button.
#pragma once

#include <QLabel>
#include <vector>

class TStatusPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TStatusPanel(QWidget* parent = nullptr);

  // The widgets left of the text's room and right of it.
  void SetTextRoom(std::vector<QWidget*> before, std::vector<QWidget*> after);
  // Between the visible widgets of both sides, within the frame; the whole
  // inside of the frame when those leave too little.
  QRect TextRoom() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QWidget*> FBefore, FAfter;
};
