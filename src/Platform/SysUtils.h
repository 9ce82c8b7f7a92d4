// The root of every error the platform stand-in and the PNG component raise, and the
// platform's own error kinds.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// The system's reason for an error number, in French for the reasons a person meets when
// opening and writing files (the system's own text otherwise).
std::string SystemErrorText(int error);

// Base error class: carries one message text meant for a person.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    Exception() : std::runtime_error(std::string()) {}
    std::string Message() const { return what(); }
};

// A value was asked for as a type it is not (a first chunk that is not a header, an
// assignment between unrelated graphic kinds).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The system refused memory.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// Stream errors: a file that cannot be opened or created, a read or write that moved fewer
// bytes than asked. The message carries the file name and the system's reason.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A resource that the module does not hold.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

} // namespace Platform
