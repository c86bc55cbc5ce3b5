#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel::db {
class SetupRepository;
}

namespace pendrel::cli {

// A command that keeps one kind of the site's setup (week templates,
// overtime schemes) with the verbs list, show NAME, add FILE [--replace]
// and remove NAME, each on the site's setup repository.
struct SetupVerbs {
    QString item; // "template", "scheme": in the help of the arguments
    QString usage;
    QString description;
    std::function<int(db::SetupRepository&)> list;
    std::function<int(db::SetupRepository&, const QString& name)> show;
    std::function<int(db::SetupRepository&, const QString& file, bool replace)> add;
    std::function<int(db::SetupRepository&, const QString& name)> remove;
};

int runSetupCommand(const QStringList& arguments, const SetupVerbs& verbs);

} // namespace pendrel::cli
