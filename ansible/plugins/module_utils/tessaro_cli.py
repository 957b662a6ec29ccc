# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Tessaro authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)

"""Runs tessaro-cli on the managed host and reads its JSON.

The modules of this collection know nothing of the devices themselves: every
rule about values, devices and exchanges is the tool's, and its messages and
codes are passed on as they are.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import re

from ansible.module_utils.basic import AnsibleModule

TOOL = 'tessaro-cli'

NOT_INSTALLED = ('tessaro-cli was not found on the PATH of this host; install the tessaro-cli package '
                 '(it is what these modules run).')

# The pass phrase in a diff when there is none: before one is set, after
# no_password.
NO_PASSPHRASE = '(no pass phrase)'

# Results of a device whose write went out (it may hold the new settings).
WRITTEN = ('changed', 'unconfirmed')
FAILED = ('failed', 'unconfirmed')

# The code of a failure the tool gave none for, by its exit code; a tool that
# printed no JSON at all (it crashed, say) is internal.
EXIT_CODES = {2: 'usage', 3: 'no_device', 4: 'permission_denied', 130: 'stopped', 143: 'stopped'}

# What to do about a failure in a playbook, after the tool's message. The
# managed hosts have the tessaro-cli package, whose page is tessaro-cli(1).
PLAYBOOK_HINTS = dict(
    permission_denied='On a managed host, run the task with become: true, or give the nodes to a group with a '
                      'udev rule of your own (see tessaro-cli(1), FILES).',
)

# The tool's options that the modules pass from a parameter of the same name;
# the tool's message about one names the parameter instead.
OPTION_OF_PARAMETER = re.compile(r'--(timeout|wait)\b')


class TessaroModule(AnsibleModule):
    """AnsibleModule whose every failure carries an error_code: a failure of
    Ansible's own checks of the parameters (a wrong type, options that go
    against each other) is a usage error."""

    def fail_json(self, msg, **kwargs):
        kwargs.setdefault('error_code', 'usage')
        super(TessaroModule, self).fail_json(msg=msg, **kwargs)


class TessaroCli(object):
    """tessaro-cli as found on the PATH; fails the task at once when it is not."""

    def __init__(self, module):
        self.module = module
        self.path = module.get_bin_path(TOOL)
        if not self.path:
            module.fail_json(msg=NOT_INSTALLED, error_code='not_installed')

    def run(self, arguments, data=None):
        """Runs the tool with arguments (a list, never a shell line) and data on
        its standard input. Returns (rc, the JSON it printed or None, stdout,
        stderr)."""
        rc, out, err = self.module.run_command([self.path] + list(arguments), data=data, binary_data=True)
        return rc, parse_json(out), out, err

    def fail(self, rc, document, err, hints=None, messages=None, **result):
        """Fails the task with the tool's own message and code; hints maps a
        code to what to do about it in a playbook, after the message, and
        messages a code to a message of the module's instead of the tool's."""
        code = error_code_of(rc, document)
        message = (messages or {}).get(code) or in_ansible_words(message_of(rc, document, err))
        hint = dict(PLAYBOOK_HINTS, **(hints or {})).get(code)
        if hint:
            message += ' ' + hint
        self.module.fail_json(msg=message, rc=rc, error_code=code, stderr=err, **result)


def error_code_of(rc, document):
    """The code of the first failure in what the tool printed, else one from
    its exit code."""
    if isinstance(document, dict) and document.get('error_code'):
        return document['error_code']
    if isinstance(document, list):
        for device in document:
            if device.get('error_code'):
                return device['error_code']
    if document is None:
        return 'internal'
    return EXIT_CODES.get(rc, 'internal')


def in_ansible_words(message):
    """The tool's message as a playbook's author reads it: parameter names for
    the options the modules fill in, and the pages the managed hosts have."""
    message = OPTION_OF_PARAMETER.sub(r'\1', message)
    return message.replace(' (see man tessaro)', '')


def parse_json(text):
    """The document the tool printed, or None when it printed none."""
    if not text or not text.strip():
        return None
    try:
        return json.loads(text)
    except ValueError:
        return None


def message_of(rc, document, err):
    """The tool's message: the error of its JSON when it ended before any
    device, else its lines on standard error without the program's name (they
    say what to do about a device, too), else the devices' errors."""
    if isinstance(document, dict) and document.get('error'):
        return document['error']
    lines = []
    for line in (err or '').splitlines():
        line = line.strip()
        if line.startswith(TOOL + ': '):
            line = line[len(TOOL) + 2:]
        if line:
            lines.append(line)
    if lines:
        return ' '.join(lines)
    if isinstance(document, list):
        errors = ['%s: %s' % (device_label(device), device['error']) for device in document if device.get('error')]
        if errors:
            return ' '.join(errors)
    return '%s ended with exit code %d.' % (TOOL, rc)


def device_label(device):
    """"KV-20471 (/dev/hidraw0)", or the node alone for a device without a serial."""
    serial = device.get('serial')
    node = device.get('node')
    if serial and node:
        return '%s (%s)' % (serial, node)
    return serial or node or '?'


def device_results(document):
    """The per-device results as the modules return them."""
    results = []
    for device in document:
        results.append(dict(
            serial=device.get('serial'),
            node=device.get('node'),
            result=device.get('result'),
            changes=device.get('changes') or {},
            error=device.get('error'),
            error_code=device.get('error_code'),
        ))
    return results


def changes_diff(document):
    """Ansible's diff from the old and new values of each device's changes;
    the pass phrase only as changed, never its value. None when nothing
    changes."""
    before = {}
    after = {}
    for device in document:
        changes = device.get('changes') or {}
        if not changes:
            continue
        old = {}
        new = {}
        for field in sorted(changes):
            change = changes[field]
            if field == 'password' or not isinstance(change, dict):
                change = change if isinstance(change, dict) else {}
                old[field] = NO_PASSPHRASE if change.get('was_empty') else '(the old pass phrase)'
                new[field] = NO_PASSPHRASE if change.get('cleared') else '(a new pass phrase)'
                continue
            for key, value in change.items():
                if key in ('old', 'new'):
                    target, name = (old if key == 'old' else new), field
                elif key in ('old_hex', 'new_hex'):
                    target, name = (old if key == 'old_hex' else new), field + '_hex'
                else:
                    continue
                target[name] = value
        label = device_label(device)
        before[label] = old
        after[label] = new
    if not before:
        return None
    return dict(before=before, after=after)
