#pragma once

#include <QObject>

namespace quillbox {

// An object whose listeners are told of every change through one `changed()` signal.
// "Notify listeners" in this code base means `notifyListeners()`.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();

protected:
    void notifyListeners() { emit changed(); }
};

} // namespace quillbox
