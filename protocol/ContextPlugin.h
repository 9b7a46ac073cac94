// Data that one of the project's hooks keeps on a SOAP context, held as a
// runtime plugin: the runtime copies it with the context (a server's
// per-connection copies) and deletes it with the context.
#pragma once

#include <new>

#include "stdsoap2.h"

template <typename Data> class cvContextPlugin {
public:
    // Registers `initial` under `id`; SOAP_OK or the runtime's error.
    static int attach(struct soap* soap, const char* id, const Data& initial)
    {
        Registration registration{id, &initial};
        return soap_register_plugin_arg(soap, create, &registration);
    }

    // The data registered under `id`; the hook must have been attached.
    static Data& of(struct soap* soap, const char* id) { return *static_cast<Data*>(soap_lookup_plugin(soap, id)); }

private:
    struct Registration {
        const char* id;
        const Data* initial;
    };

    static int create(struct soap*, struct soap_plugin* plugin, void* argument)
    {
        const auto* registration = static_cast<const Registration*>(argument);
        plugin->id = registration->id;
        plugin->data = new (std::nothrow) Data(*registration->initial);
        plugin->fcopy = copy;
        plugin->fdelete = destroy;
        return plugin->data != nullptr ? SOAP_OK : SOAP_EOM;
    }

    static int copy(struct soap*, struct soap_plugin* copied, struct soap_plugin* original)
    {
        copied->data = new (std::nothrow) Data(*static_cast<const Data*>(original->data));
        return copied->data != nullptr ? SOAP_OK : SOAP_EOM;
    }

    static void destroy(struct soap*, struct soap_plugin* plugin) { delete static_cast<Data*>(plugin->data); }
};
