#pragma once

// The one source of "a sheet is attached" for a window: it shows a card over
// a scrim covering the whole window, raises isWorkspaceCovered in the
// window's ViewContext while a sheet shows, announces sheet begin and end,
// and routes Return to the card's default button and Escape to its cancel
// button. One presenter per window, made on first use. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include "palomir/client/task_context.hpp"

class QAbstractButton;
class QWidget;

namespace palomir::design {

// The answer of a card opened with SheetPresenter::open, awaited in a task:
// the object name of the card's button that was clicked, or an empty name
// when the sheet went away otherwise or the task was cancelled.
class SheetOpening {
  public:
    struct State {
        std::optional<QString> answer;
        std::optional<client::detail::Wakeup> wakeup;
        void give(QString name) {
            if (answer) return;
            answer = std::move(name);
            if (wakeup) wakeup->post();
        }
    };

    explicit SheetOpening(std::shared_ptr<State> state) : state_(std::move(state)) {}
    SheetOpening(const SheetOpening&) = delete;
    SheetOpening& operator=(const SheetOpening&) = delete;
    ~SheetOpening() {
        cancelling_.reset();
        if (state_->wakeup) state_->wakeup->disarm();
    }

    bool await_ready() const noexcept { return state_->answer.has_value(); }

    template <client::detail::LayerPromise P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        client::detail::TaskContext& context = *handle.promise().context;
        if (context.stop.stop_requested()) {
            state_->answer = QString();
            return false;
        }
        state_->wakeup.emplace(handle, context.link);
        cancelling_.emplace(context.stop.get_token(), Cancel{state_});
        return true;
    }

    QString await_resume() {
        cancelling_.reset();
        return state_->answer.value_or(QString());
    }

  private:
    struct Cancel {
        std::shared_ptr<State> state;
        // Any thread: only queues the resumption; the answer stays empty.
        void operator()() const {
            if (state->wakeup) state->wakeup->post();
        }
    };

    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<Cancel>> cancelling_;
};

class SheetPresenter : public QObject {
    Q_OBJECT
  public:
    // The presenter of `window` (a top-level widget), made on first use and
    // owned by the window.
    static SheetPresenter* of(QWidget* window);
    // The presenter of `window` if one was made.
    static SheetPresenter* existing(const QWidget* window);

    QWidget* window() const { return window_; }
    bool isSheetShown() const { return scrim_ != nullptr; }
    // The card that shows, if any.
    QWidget* card() const;

    // Shows `card` (taking ownership) centred over a scrim. Either button may
    // be absent. A sheet already showing is dismissed first.
    void present(QWidget* card, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
    // Presents `card` and answers, when awaited, with the object name of the
    // first of its buttons clicked; the click dismisses the sheet. Never a
    // nested event loop.
    SheetOpening open(QWidget* card, QAbstractButton* defaultButton, QAbstractButton* cancelButton);
    // Removes the sheet that shows; nothing happens when none does.
    void dismiss();

  signals:
    void sheetBegins();
    void sheetEnded();

  private:
    explicit SheetPresenter(QWidget* window);
    void setCovered(bool covered);

    QWidget* window_;
    QPointer<QWidget> scrim_;
    // What the sheet that shows answers to, if it was opened to be awaited.
    std::shared_ptr<SheetOpening::State> opening_;
};

}  // namespace palomir::design
