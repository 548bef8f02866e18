#pragma once

// Whether the application opens when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isRegistered() const = 0;
    // False when the registration could not be written or removed.
    virtual bool setRegistered(bool registered) = 0;
};
