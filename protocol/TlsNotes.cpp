#include "protocol/TlsNotes.h"

#include <openssl/ssl.h>

namespace {

const char* const PLUGIN_ID = "cv-tls-notes";

int notesIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Every connection of the context gets its SSL object here, before the
// runtime's connect starts the handshake with it.
SOAP_SOCKET openWithNotes(struct soap* soap, const char* endpoint, const char* host, int port)
{
    cvTlsNotes* notes = cvTlsNotesOf(soap);
    if (soap->ctx != nullptr && soap->ssl == nullptr)
        soap->ssl = SSL_new(soap->ctx);
    // Without the notes the handshake runs unwatched and records nothing;
    // the runtime then fails the connection on its own verification result.
    if (soap->ssl != nullptr)
        SSL_set_ex_data(soap->ssl, notesIndex(), notes);
    notes->budgetMicroseconds = static_cast<int64_t>(soap->connect_timeout) * 1000000;
    notes->handshakeRunning = false;
    return notes->open(soap, endpoint, host, port);
}

void deleteNotes(struct soap*, struct soap_plugin* plugin)
{
    delete static_cast<cvTlsNotes*>(plugin->data);
}

// A copied context (the runtime has copied the plugin's fields) starts with
// notes of its own.
int copyNotes(struct soap* soap, struct soap_plugin* copy, struct soap_plugin* original)
{
    auto* notes = new cvTlsNotes;
    notes->soap = soap;
    notes->open = static_cast<cvTlsNotes*>(original->data)->open;
    copy->data = notes;
    return SOAP_OK;
}

int registerNotes(struct soap* soap, struct soap_plugin* plugin, void*)
{
    auto* notes = new cvTlsNotes;
    notes->soap = soap;
    notes->open = soap->fopen;
    soap->fopen = openWithNotes;
    plugin->id = PLUGIN_ID;
    plugin->data = notes;
    plugin->fcopy = copyNotes;
    plugin->fdelete = deleteNotes;
    return SOAP_OK;
}

} // namespace

bool cvAttachTlsNotes(struct soap* soap)
{
    return cvTlsNotesOf(soap) != nullptr || soap_register_plugin(soap, registerNotes) == SOAP_OK;
}

cvTlsNotes* cvTlsNotesOf(const struct soap* soap)
{
    return static_cast<cvTlsNotes*>(soap_lookup_plugin(const_cast<struct soap*>(soap), PLUGIN_ID));
}

cvTlsNotes* cvTlsNotesOf(const SSL* ssl)
{
    return ssl != nullptr ? static_cast<cvTlsNotes*>(SSL_get_ex_data(ssl, notesIndex())) : nullptr;
}
