// How a settings value is judged: as the program reads it, so that a value
// it would silently replace with its default is named.

#include "server/SiteCheck.h"

#include <gtest/gtest.h>

namespace pendrel {
namespace {

const SettingRule& rule(const char* key)
{
    for (const SettingRule& r : CheckedSettings()) {
        if (r.key == QLatin1String(key))
            return r;
    }
    throw std::runtime_error(std::string("no rule for ") + key);
}

TEST(SettingValueProblem, ValuesAsTheServerReadsThem)
{
    const struct {
        const char* key;
        const char* value;
        bool good;
    } cases[] = {
        {"ClockMidnight", "1", true},  {"ClockMidnight", "0", true},   {"ClockMidnight", " 1 ", true},
        {"ClockMidnight", "", true},   // missing or empty: the default
        {"ClockMidnight", "True", false}, // read as the default (off), not as on
        {"ClockMidnight", "yes", false},
        {"clockTime", "5", true},      {"clockTime", "1", true},       {"clockTime", "10000", true},
        {"clockTime", "0", false},     {"clockTime", "10001", false},  {"clockTime", "5m", false},
        {"clockTime", "-3", false},
        {"EveryXMins", "9", false},    {"EveryXMins", "10", true},     {"BreakLength", "121", false},
        {"MidTime", "01:00:00", true}, {"MidTime", "23:59", true},     {"MidTime", "25:00", false},
        {"MidTime", "noon", false},
        {"roundrule", "Up/Down", true}, {"roundrule", "down", true},   {"roundrule", "sideways", false},
        {"Dayofweek", "sunday", true}, {"Dayofweek", "Sun", false},
        {"Fieldname", "Department", true}, {"Fieldname", "dept_2", true},
        {"Fieldname", "Department; drop table master", false},         // goes into statement text
    };
    for (const auto& c : cases) {
        const std::optional<QString> problem = SettingValueProblem(rule(c.key), QString::fromLatin1(c.value));
        EXPECT_EQ(!problem.has_value(), c.good) << c.key << "=" << c.value << ": " << problem.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace pendrel
