#pragma once

// The export settings panel alone in a window-like root with a view
// context and a frame ticker, over an export model the test gives: helpers
// to reach the file and size sections, to use their controls as a user
// does (a row of the format list, a segment, an entry of a menu) and to save
// grabs of the panel with the format list drawn where it opened.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>
#include <memory>

#include "event_loop.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/export_file_section.hpp"
#include "palomir/exporting/export_settings_panel.hpp"
#include "palomir/exporting/export_size_section.hpp"
#include "palomir/exporting/format_picker.hpp"
#include "palomir/exporting/hdr_note.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting::testing {

struct SectionsScene {
    SectionsScene(ExportModel& model, QStringList photos, client::Clock& clock) : ticker(clock) {
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
        root.resize(1280, 420);
        root.setAutoFillBackground(true);
        panel = new ExportSettingsPanel(model, std::nullopt, std::move(photos), ticker, &root);
        panel->setGeometry(root.rect());
        root.show();
        palomir::testing::runPending();
    }

    ExportFileSection& file() const {
        return *panel->body(ExportSettingsPanel::Section::file)->findChild<ExportFileSection*>();
    }
    ExportSizeSection& size() const {
        return *panel->body(ExportSettingsPanel::Section::size)->findChild<ExportSizeSection*>();
    }

    // Opens the format list and presses the row of `format`.
    void pickFormat(FormatChoice format) {
        FormatPicker* picker = file().formatPicker();
        picker->click();
        ASSERT_TRUE(picker->isChoosing());
        const std::vector<FormatRow*> rows = picker->rows();
        ASSERT_EQ(rows.size(), 4u);
        rows[std::size_t(format)]->click();
        palomir::testing::runPending();
    }

    // Presses the segment whose option is `id`.
    static void press(design::SegmentedControl* control, const QString& id) {
        for (int i = 0; i < int(control->options().size()); ++i) {
            if (control->options()[std::size_t(i)].id == id) {
                control->segment(i)->click();
                return;
            }
        }
        ADD_FAILURE() << "no segment " << id.toStdString();
    }

    // Triggers the menu entry titled `title`.
    static void choose(design::PopUpButton* button, const QString& title) {
        for (QAction* action : button->pickerMenu()->actions()) {
            if (action->text() == design::PopUpButton::menuText(title)) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    static QStringList entries(design::PopUpButton* button) {
        QStringList out;
        for (QAction* action : button->pickerMenu()->actions()) {
            if (!action->isSeparator() && !action->text().isEmpty()) out << action->text();
        }
        return out;
    }

    static QStringList checked(design::PopUpButton* button) {
        QStringList out;
        for (QAction* action : button->pickerMenu()->actions()) {
            if (action->isChecked()) out << action->text();
        }
        return out;
    }

    static void hover(QWidget* widget, bool in) {
        if (in) {
            const QPointF local = QRectF(widget->rect()).center();
            QEnterEvent enter(local, local, widget->mapToGlobal(local));
            QCoreApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
    }

    // The panel as drawn, with the open format list laid where it shows.
    QImage grab() {
        // Layouts settle on the next turn of the loop, as before a paint.
        palomir::testing::runPending();
        QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(style::ViewContext::themeOf(&root).backdropColor());
        root.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        if (design::Popover* list = file().formatPicker()->list()) {
            QPainter painter(&image);
            painter.drawImage(root.mapFromGlobal(list->geometry().topLeft()),
                              list->grab().toImage());
        }
        return image;
    }

    // The part of the panel holding the file and size sections.
    QImage grabFirstColumn() {
        const QRect column = panel->column(0)->geometry().adjusted(-6, -6, 6, 6);
        QRect area = column;
        if (design::Popover* list = file().formatPicker()->list()) {
            area = area.united(QRect(root.mapFromGlobal(list->geometry().topLeft()), list->size())
                                   .adjusted(-6, -6, 6, 6));
        }
        return grab().copy(area);
    }

    static void save(const QImage& image, const QString& name) {
        QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
        image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
    }

    style::FrameTicker ticker;
    QWidget root;
    style::ViewContext* context = nullptr;
    ExportSettingsPanel* panel = nullptr;
};

}  // namespace palomir::exporting::testing
