// Run control in the window: Start and Stop go to the run session; a
// started program brings the chart page to the front; the run lamp blinks
// on every tick of the run while it runs and keeps the colour of its last
// blink when it stops.
#include "mainform.h"
#include "runsession.h"
#include "shape.h"
#include "ui_mainform.h"

namespace {

const QColor LampRed(0xFF, 0x00, 0x00);
const QColor LampSilver(0xC0, 0xC0, 0xC0);

}  // namespace

void TMainForm::StartBtnClick() {
  if (FSession->Start()) FUi->Pages->setCurrentWidget(FUi->WaveSheet);
}

void TMainForm::StopBtnClick() { FSession->Stop(); }

void TMainForm::BlinkRunLamp() {
  FUi->RunLed->SetBrushColor(FUi->RunLed->BrushColor() == LampRed ? LampSilver : LampRed);
}
