// Where the style tests keep their pictures: PNG grabs under the build tree's
// test-shots folder, looked at by people, not compared by the tests.

#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

namespace palomir::style {

inline void save(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    ASSERT_TRUE(image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"));
}

}  // namespace palomir::style
