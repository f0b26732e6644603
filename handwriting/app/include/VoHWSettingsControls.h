// The palette's settings as Qt controls: the font pop-up and the box that shows the start
// message on the navigation panel, the box that turns the message off on the start-message
// panel. Each sits over a view of its panel that stands for it. The controller's state
// objects (VoHWPopUp, VoHWCheckBox) stay the model: sync() shows them, the controls' actions
// change them through the controller. Made only when a Qt backend shows the windows. Main
// thread only.
#ifndef VO_HW_SETTINGS_CONTROLS_H
#define VO_HW_SETTINGS_CONTROLS_H

#include "ZvQtControls.h"

class VoHandWritingController;
class ZvQtBackend;
class ZvView;

class VoHWSettingsControls {
 public:
  VoHWSettingsControls(VoHandWritingController &controller, ZvQtBackend &backend, ZvView *fontPopUpView,
                       ZvView *showBoxView, ZvView *turnOffBoxView);
  // The controls from the controller's state.
  void sync();

  ZvQtPopUpButton *fontPopUp() const { return m_fontPopUp; }
  ZvQtCheckBox *showBox() const { return m_showBox; }
  ZvQtCheckBox *turnOffBox() const { return m_turnOffBox; }

 private:
  VoHandWritingController &m_controller;
  ZvQtPopUpButton *m_fontPopUp;
  ZvQtCheckBox *m_showBox, *m_turnOffBox;
  bool m_syncing = false;
};

#endif
