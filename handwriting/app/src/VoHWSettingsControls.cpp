/*
 * Puts a font pop-up and two check boxes made with Qt into the palette's panels and keeps them in
 * step with the controller. A user's choice goes from the control's action into the controller,
 * which updates its own state; sync() copies that state back to the controls. Actions set off by
 * sync() itself are ignored through m_syncing, so the copying does not count as a choice.
 */
#include "VoHWSettingsControls.h"

#include "VoHandWritingController.h"
#include "ZvQtBackend.h"

VoHWSettingsControls::VoHWSettingsControls(VoHandWritingController &controller, ZvQtBackend &backend,
                                           ZvView *fontPopUpView, ZvView *showBoxView, ZvView *turnOffBoxView)
    : m_controller(controller) {
  m_fontPopUp = new ZvQtPopUpButton;
  m_fontPopUp->action = [this](int index) {
    if (!m_syncing) m_controller.selectFont(index);
  };
  m_showBox = new ZvQtCheckBox(controller.showStartMessageCheck().title);
  // Readable over the navigation panel's dark background, like the pop-up beside it.
  m_showBox->setAutoFillBackground(true);
  m_showBox->action = [this](bool on) {
    if (m_syncing) return;
    // The state has to be set first, since changeShowStartMessage() derives the other box from it.
    m_controller.showStartMessageCheck().state = on;
    m_controller.changeShowStartMessage(false);
  };
  m_turnOffBox = new ZvQtCheckBox(controller.dontMessageCheck().title);
  m_turnOffBox->action = [this](bool on) {
    if (m_syncing) return;
    m_controller.dontMessageCheck().state = on;
    m_controller.changeShowStartMessage(true);
  };
  // Without focus the controls leave the keyboard to the palette's own views.
  for (QWidget *w : std::initializer_list<QWidget *>{m_fontPopUp, m_showBox, m_turnOffBox}) w->setFocusPolicy(Qt::NoFocus);
  backend.embed(controller.naviPanel(), fontPopUpView, m_fontPopUp);
  backend.embed(controller.naviPanel(), showBoxView, m_showBox);
  backend.embed(controller.startMessagePanel(), turnOffBoxView, m_turnOffBox);
}

void VoHWSettingsControls::sync() {
  m_syncing = true;
  const VoHWPopUp &p = m_controller.fontPopUp();
  // Items are rebuilt only when the list changed (a choice keeps the list).
  bool same = m_fontPopUp->count() == static_cast<int>(p.items.size());
  for (size_t i = 0; same && i < p.items.size(); ++i)
    same = m_fontPopUp->representedObjectAt(static_cast<int>(i)) == p.items[i].representedObject &&
           ZvStd(m_fontPopUp->itemText(static_cast<int>(i))) == p.items[i].title;
  if (!same) {
    m_fontPopUp->removeAllItems();
    for (size_t i = 0; i < p.items.size(); ++i)
      m_fontPopUp->addItem(p.items[i].title, static_cast<int>(i), p.items[i].representedObject);
  }
  // selectedIndex is -1 when the current font is not in the list.
  m_fontPopUp->selectItemAtIndex(static_cast<int>(p.selectedIndex));
  m_showBox->setOn(m_controller.showStartMessageCheck().state);
  m_turnOffBox->setOn(m_controller.dontMessageCheck().state);
  m_syncing = false;
}
