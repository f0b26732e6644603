// The model of the small progress window shown while a long engine operation runs: a
// message, a status line, an indeterminate indicator and a cancel button that starts
// disabled and hidden. Cancelling ends the modal run or the sheet with code 0 and closes
// the window. Used on the main thread only.
#ifndef LX_PROGRESS_CONTROLLER_H
#define LX_PROGRESS_CONTROLLER_H

#include <functional>
#include <string>

class LXProgressController {
 public:
  enum class Presentation { None, Modal, Sheet };

  LXProgressController() { windowDidLoad(); }

  void windowDidLoad() {
    m_cancelEnabled = false;
    m_cancelHidden = true;
  }
  void setMessage(std::u16string s) { m_message = std::move(s); }
  const std::u16string &message() const { return m_message; }
  void setStatus(std::u16string s) { m_status = std::move(s); }
  const std::u16string &status() const { return m_status; }
  void setCancelEnabled(bool e) { m_cancelEnabled = e; }
  bool cancelEnabled() const { return m_cancelEnabled; }
  void setCancelHidden(bool h) { m_cancelHidden = h; }
  bool cancelHidden() const { return m_cancelHidden; }
  void setAnimating(bool a) { m_animating = a; }
  bool animating() const { return m_animating; }

  // Shown as a modal panel or a sheet; end receives the return code.
  void present(Presentation p, std::function<void(int)> end) {
    m_presentation = p;
    m_end = std::move(end);
    m_visible = true;
  }
  bool isVisible() const { return m_visible; }

  // The cancel button's action.
  void cancel() {
    if (m_presentation != Presentation::None && m_end) m_end(0);
    m_presentation = Presentation::None;
    m_end = nullptr;
    m_visible = false;
  }

 private:
  std::u16string m_message, m_status;
  bool m_cancelEnabled = false, m_cancelHidden = true, m_animating = false, m_visible = false;
  Presentation m_presentation = Presentation::None;
  std::function<void(int)> m_end;
};

#endif
