#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace palomir::viewport::testing {

// The display scale this process runs at (QT_SCALE_FACTOR, or 1).
inline double processScale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
               ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
               : 1.0;
}

// Saves a grab under test-shots/, the scale in its name, and returns it.
inline QImage saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    QImage image = widget.grab().toImage();
    const QString file =
        QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/%1-x%2.png").arg(name).arg(processScale());
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

}  // namespace palomir::viewport::testing
