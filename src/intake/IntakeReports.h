#pragma once

#include "IntakeSources.h"

#include <QString>
#include <functional>
#include <memory>

namespace pendrel {
class Progress;
class Clock;
class EventPump;
class MessageLog;
class Operator;
class SitePaths;
} // namespace pendrel

namespace pendrel::intake {

// What the file imports work with: the site's folders and INI files, now,
// the waits between retries, the message log, the operator and the action
// items for the suite.
struct IntakeServices {
    const SitePaths& paths;
    const Clock& clock;
    EventPump& pump;
    MessageLog& messages;
    Operator& operatorInterface;
    std::function<void(const QString& actionRequired, const QString& message, int number)> addActionItem;
    // "Debug Mode On" of the settings page: adds trace lines to the message log.
    std::function<bool()> debugMode = {};
    // Files refused (links, the site's own files), each reported once while
    // the services live.
    std::shared_ptr<RefusedSources> refused = std::make_shared<RefusedSources>();
    // Told of the lines read of each clock file (none: nobody watches).
    Progress* progress = nullptr;
};

// The message-log patterns of the imports.
class IntakeReports {
public:
    explicit IntakeReports(IntakeServices& services) : m_services(services) {}

    void line(const QString& text);
    // now as "dd/mm/yyyy hh:nn:ss"
    void timeStamp();
    void emptyLine();
    // text, the time stamp, an empty line
    void stamped(const QString& text);
    // Action item: text + " at " + now as "dd/mm/yyyy hh:nn".
    void actionItemAt(const QString& actionRequired, const QString& text, int number);
    void actionItem(const QString& actionRequired, const QString& text, int number);
    // An error that ends or skips work: the text, the time stamp, an empty
    // line, and action item "Yes" number with the text + " at " + now.
    void error(const QString& text, int number);

private:
    IntakeServices& m_services;
};

} // namespace pendrel::intake
