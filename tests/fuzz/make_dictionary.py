#!/usr/bin/env python3
"""Writes the libFuzzer dictionary of the protocol: every element, type,
member and enumeration name of protocol/Service.gsoap, as it appears on the
wire (prefix "qzcv:", "_USCORE" as "_"), and the HTTP, DIME and SOAP tokens
around it. Usage: make_dictionary.py Service.gsoap > protocol.dict
"""
import re
import sys

FRAMING = [
    "HTTP/1.1 200 OK\r\n", "HTTP/1.1 500 Internal Server Error\r\n", "POST /qzcv HTTP/1.1\r\n",
    "Content-Type: application/soap+xml; charset=utf-8\r\n", "Content-Type: application/dime\r\n",
    "Content-Type: text/xml\r\n", "Content-Length: ", "Transfer-Encoding: chunked\r\n",
    "Content-Encoding: gzip\r\n", "Content-Encoding: deflate\r\n", "Connection: close\r\n",
    "Connection: keep-alive\r\n", "SOAPAction: ", "\r\n\r\n", "0\r\n\r\n",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "SOAP-ENV:Envelope", "SOAP-ENV:Header", "SOAP-ENV:Body",
    "SOAP-ENV:Fault", "SOAP-ENV:Code", "SOAP-ENV:Value", "SOAP-ENV:Reason", "SOAP-ENV:Text",
    "SOAP-ENV:Detail", "SOAP-ENV:Receiver", "SOAP-ENV:Sender", "faultcode", "faultstring", "detail",
    "mustUnderstand", "xsi:type", "xsi:nil", "xmlns:", "href", "id",
    "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/",
    "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/2001/XMLSchema", "qzcv.xsd",
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    "true", "false", "&amp;", "&#x0;", "<![CDATA[", "]]>",
]


def wire_names(source):
    names = set()
    for prefix, name in re.findall(r"\b_?(qzcv|wsse|wsu)__([A-Za-z0-9_]+)", source):
        name = name.replace("_USCORE", "_")
        if "__" in name:  # an enumeration value: type__VALUE
            names.add(name.split("__", 1)[1])
        else:
            names.add(prefix + ":" + name)
    # Member names, the wire names of unqualified children and parameters.
    for name in re.findall(r"\b([a-z][A-Za-z0-9]*)\s*[;,)]", source):
        names.add(name)
    return sorted(names)


def quoted(text):
    return '"' + "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02X" % ord(c) for c in text) + '"'


def main():
    source = re.sub(r"//[^\n]*", "", open(sys.argv[1]).read())
    for entry in FRAMING + wire_names(source):
        print(quoted(entry))


main()
