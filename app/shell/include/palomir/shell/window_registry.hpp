#pragma once

// The application's single windows besides the main one, each under an
// identifier ("settings", "lens-profiles", "about"): opening one that is open
// brings it forward; otherwise its factory makes it, and closing it deletes
// it; the desktop's close key (Ctrl+W) closes it too. Windows still open when
// the registry goes are deleted with it. GUI thread.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace palomir::shell {

class WindowRegistry final : public QObject {
    Q_OBJECT
  public:
    using Factory = std::function<QWidget*()>;

    WindowRegistry() = default;
    ~WindowRegistry() override;

    // Replaces an earlier factory of the same identifier.
    void declare(const QString& id, Factory factory);
    // The window, made and shown, or brought forward; none for an unknown
    // identifier.
    QWidget* open(const QString& id);
    // The open window of the identifier, if any.
    QWidget* window(const QString& id) const;
    void close(const QString& id);

  private:
    QHash<QString, Factory> factories_;
    QHash<QString, QPointer<QWidget>> windows_;
};

// A window without the system's title bar that moves with a drag on its
// background (wherever no control takes the press).
class DraggedByBackground : public QWidget {
    Q_OBJECT
  public:
    explicit DraggedByBackground(QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace palomir::shell
