#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace pendrel {

// A value or the text of what went wrong. Used where failure is an expected
// outcome of the input (a date that does not exist, a line that does not cut)
// rather than a fault of the machine.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString error) { return Result(std::move(error), Tag{}); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const& { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const QString& error() const { return m_error; }

private:
    struct Tag {};
    Result(QString error, Tag) : m_error(std::move(error)) {}
    std::optional<T> m_value;
    QString m_error;
};

} // namespace pendrel
