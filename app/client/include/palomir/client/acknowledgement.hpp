#pragma once

// Credits for the software the program uses, read from the acknowledgements
// file compiled into the program. Plain data; any thread.

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace palomir::client {

struct Acknowledgement {
    // A licence or notice in full.
    struct Text {
        QString title;
        QString text;

        friend bool operator==(const Text&, const Text&) = default;
    };

    // "software", "data" or "models": the section that lists the entry.
    QString group;
    QString name;
    QString version;
    QString license;
    QString source;
    // Every "{version}" already replaced by the application's version token.
    std::optional<QString> notice;
    std::vector<Text> texts;

    // The group, "/" and the name.
    QString id() const { return group + u'/' + name; }

    // The entries of the compiled-in file in file order, without those whose
    // name is in `excluding`; notices carry the version token (the version in
    // lower case, spaces as "-"). Any fault of the file gives an empty list.
    static std::vector<Acknowledgement> load(const QString& version,
                                             const QSet<QString>& excluding);

    // The same from the file at `fileName`.
    static std::vector<Acknowledgement> load(const QString& fileName, const QString& version,
                                             const QSet<QString>& excluding);

    friend bool operator==(const Acknowledgement&, const Acknowledgement&) = default;
};

}  // namespace palomir::client
