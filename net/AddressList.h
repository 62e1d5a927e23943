// Owns the address list that the resolver returns.
#pragma once

#include "platform/socket.h"

#include <memory>

struct AddressListFree {
    void operator()(addrinfo *list) const { ::freeaddrinfo(list); }
};

using AddressList = std::unique_ptr<addrinfo, AddressListFree>;
