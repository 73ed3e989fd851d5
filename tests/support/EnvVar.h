#pragma once
// Sets or unsets one environment variable for the life of the guard.
#include <cstdlib>
#include <optional>
#include <string>

namespace hxtest
{

class EnvVar
{
public:
    // std::nullopt unsets the variable.
    EnvVar(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // nullptr unsets the variable.
    EnvVar(const char* name, const char* value)
        : EnvVar(name, value ? std::optional<std::string>(value) : std::nullopt)
    {
    }
    ~EnvVar()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace hxtest
