"""The set-up check finds the commands in the shapes the project's scripts write them."""
import importlib.util
import os
import unittest

_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                     "check-setup.py")
_found = importlib.util.spec_from_file_location("check_setup", _path)
check_setup = importlib.util.module_from_spec(_found)
_found.loader.exec_module(check_setup)


def words(text):
    return [w for _, w in check_setup.shell_commands(text) if check_setup.is_outside_command(w)]


class ShellCommands(unittest.TestCase):
    def test_command_positions(self):
        cases = [
            ("DISPLAY= wineboot -i </dev/null >log 2>&1 9>&-", ["wineboot"]),
            ('root=$(cd "$(dirname "$0")/.." && pwd)', ["dirname"]),
            ('"$out/fuzz/$t" -a=1 \\\n  -b "$x" >"$log" 2>&1 | grep -q ok', ["grep"]),
            ("packages=(cmake ninja-build\n  wine64 xvfb)\nfor p in a; do dpkg-query -W; done",
             ["dpkg-query"]),
            ("exec env A=1 setsid timeout 5 xdotool key a", ["xdotool"]),
            ("bash -c 'sleep infinity | cat' &", ["bash", "sleep", "cat"]),
            ("x=${VAR:-$(uname)} y=$((1 + 2)) make -j2  # comment: not_a_command",
             ["uname", "make"]),
            ("f() {\n  [ -e x ] || touch x\n}\nif ! grep -q a b; then ls; fi",
             ["f", "touch", "grep", "ls"]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(words(text), expected)

    def test_python_here_document(self):
        text = ("python3 - \"$x\" <<'PYTHON'\nimport subprocess\n"
                "subprocess.run([\"sort\", \"-u\"])\nPYTHON\nrm -f x\n")
        self.assertEqual(check_setup.shell_commands(text), [(1, "python3"), (3, "sort"), (5, "rm")])


if __name__ == "__main__":
    unittest.main()
