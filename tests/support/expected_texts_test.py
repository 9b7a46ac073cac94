#!/usr/bin/env python3
"""The reader of ExpectedTexts.h takes the header's one form and nothing else: a text it
read wrongly, or a declaration it skipped, would make the scripts' checks wrong unseen."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import expected_texts  # noqa: E402


class ReaderTest(unittest.TestCase):
    def test_reads_literals_joined_and_unescaped(self):
        header = ('// a comment\n#pragma once\n\n#include <string>\n\nnamespace expected {\n\n'
                  '// what it is\nconst std::string FIRST = "a\\n\\tb";\n'
                  'const std::string SECOND = "quote \\" and "\n'
                  '                           "backslash \\\\.";\n'
                  'const std::string THIRD =\n    "<" + FIRST + "|" "|" + SECOND + ">"; // why\n'
                  '\n} // namespace expected\n')
        self.assertEqual(expected_texts.parse(header), {"FIRST": "a\n\tb", "SECOND": 'quote " and backslash \\.',
                                                        "THIRD": '<a\n\tb||quote " and backslash \\.>'})

    def test_refuses_anything_else(self):
        cases = [
            ("an escape it does not read", 'const std::string A = "\\x41";'),
            ("another statement", 'const std::string A = "a";\nint b = 0;'),
            ("another type", 'const std::string_view A = "a";'),
            ("a name declared twice", 'const std::string A = "a";\nconst std::string A = "b";'),
            ("a comment between the literals", 'const std::string A = "a" // why\n "b";'),
            ("no semicolon", 'const std::string A = "a"\n'),
            ("a literal across a line end", 'const std::string A = "a\nb";'),
            ("a lower-case name", 'const std::string name = "a";'),
            ("a name not declared before", 'const std::string A = B + "a";'),
            ("a name beside a literal", 'const std::string A = "a";\nconst std::string B = A "b";'),
            ("a call", 'const std::string A = std::string("a");'),
            ("a dangling +", 'const std::string A = "a" +;'),
        ]
        for what, header in cases:
            with self.subTest(what):
                with self.assertRaises(expected_texts.HeaderError):
                    expected_texts.parse(header)

    def test_the_header_reads_whole(self):
        with open(expected_texts.HEADER, encoding="utf-8") as f:
            declared = len(re.findall(r"(?m)^\s*const std::string ", f.read()))
        self.assertEqual(len(vars(expected_texts.load())), declared)


if __name__ == "__main__":
    unittest.main()
