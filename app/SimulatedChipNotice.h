// Carries the simulated chip's save errors to the window: the chip finds
// them on whatever thread writes its state file, and only the window's
// thread may show a box, so a queued signal takes them across.
#pragma once

#include <QObject>

class CSimulatedChipNotice : public QObject {
    Q_OBJECT

signals:
    // Emitted from any thread when the chip's state could not be saved.
    void saveFailed();
};
