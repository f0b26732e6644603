// The Qt controls shown over the window layer's standard controls (ZvControls.h): a line
// edit, a combo box and a tree widget as a table. Main thread only.
#ifndef ZV_QT_CONTROL_PEERS_H
#define ZV_QT_CONTROL_PEERS_H

#include "ZvControls.h"

#include <memory>

class QWidget;

// The peer of a control and its widget (owned by the peer until it is embedded in a
// window); null for a control Qt does not show.
std::unique_ptr<ZvControlPeer> ZvQtMakeControlPeer(ZvControl &control, QWidget **widget);

#endif
