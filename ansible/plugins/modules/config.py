#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Tessaro authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: config
short_description: Set the WiFi settings of the 2047:0301 modules attached to a host
version_added: 1.1.0
description:
  - Writes the network name, pass phrase, security mode, DHCP switch, IPv4 address and net mask of the USB WiFi
    modules (vendor ID 2047, product ID 0301) attached to the managed host, by running C(tessaro-cli set --json)
    there (C(tessaro-cli import --json) when I(addresses) is given).
  - Only the settings given are changed; every other one goes back exactly as the device held it.
  - A device that already holds every value given is not written to, and the task reports C(ok). The task
    reports C(changed) only when a device was written.
  - In check mode the devices are read and nothing is written; with C(--diff) the old and new value of each
    setting that would change are shown, the pass phrase only as changed.
  - Every value is checked by C(tessaro-cli) before anything is sent to any device; a refused value, a missing
    device, a device that fails and a node the user may not open fail the task with the tool's message and its
    error code.
author:
  - The Tessaro authors (!UNKNOWN)
requirements:
  - tessaro-cli on the managed host (the C(tessaro-cli) package), on the PATH
notes:
  - The pass phrase reaches C(tessaro-cli) through its standard input, never on a command line, where the
    process list would show it. Keep it in Ansible Vault.
  - Each exchange with a device takes at least 200 ms; with I(device=all) the devices are done all at once.
  - The user the module runs as must be allowed to open the device nodes (the udev rule of the C(tessaro-cli)
    package gives the person at the seat access; over SSH use I(become) or a rule that gives the nodes to a
    group).
seealso:
  - module: tessaro.wifi.info
options:
  device:
    description:
      - The device to set, as C(tessaro-cli) names it; a serial number (C(KV-20471)), a hidraw node path
        (C(/dev/hidraw0)) or the position in C(tessaro-cli list).
      - C(all) sets every matching device attached to the host, all at once; one that fails does not stop the
        others, and fails the task.
      - Left out, the one device attached is set; none or several fail the task.
    type: str
  ssid:
    description:
      - The network name, at most 30 bytes; it may not begin with a space or hold a control character.
    type: str
  password:
    description:
      - The pass phrase, at most 30 bytes. It is never returned or shown, not even by C(--diff) or at C(-vvv).
      - An empty pass phrase is refused; use I(no_password) to clear it.
    type: str
  no_password:
    description:
      - Clears the pass phrase (for an open network).
    type: bool
  security:
    description:
      - The security mode, a number from 0 to 7 or its name as the window lists it, one of
        'Open', 'WEP (Open)', 'WEP (Shared)', 'WPA (TKIP)', 'WPA (AES)', 'WPA2 (AES)', 'WPA2 (TKIP)' and
        'WPA2 (MIXED)' for 0 to 7; letter case and the number of blanks do not matter.
    type: raw
  dhcp:
    description:
      - Whether the device obtains its address by DHCP.
    type: bool
  ip:
    description:
      - The static IPv4 address, in dotted form.
      - Refused with I(device=all) when more than one device is attached, since every device would get the same
        address; give each its own with I(addresses).
    type: str
  mask:
    description:
      - The IPv4 net mask, in dotted form.
    type: str
  addresses:
    description:
      - Each device's own static address, by serial number, for example from the host's inventory variables.
        Every entry holds C(ip) and C(mask).
      - A device the table does not name is refused and fails the task; it is never given another device's
        address.
      - Set I(dhcp=false) as well for the address to be used.
    type: dict
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - tessaro.wifi.tessaro_cli
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Put every module attached to the station on the workshop network
  tessaro.wifi.config:
    device: all
    ssid: Workshop
    password: "{{ vault_workshop_pass_phrase }}"
    security: WPA2 (AES)
    dhcp: true

- name: Give each module its own static address from the inventory
  tessaro.wifi.config:
    device: all
    dhcp: false
    addresses: "{{ tessaro_addresses }}"
  # host_vars/station-1.yml:
  #   tessaro_addresses:
  #     KV-20471: {ip: 192.168.1.51, mask: 255.255.255.0}
  #     KV-20472: {ip: 192.168.1.52, mask: 255.255.255.0}

- name: One module by serial number, with more time for each reply
  tessaro.wifi.config:
    device: KV-20471
    security: 5
    timeout: 3000

- name: One module on an open network, without a pass phrase
  tessaro.wifi.config:
    device: KV-20471
    security: Open
    no_password: true
'''

RETURN = r'''
devices:
  description:
    - One entry per device that the run concerned, in the order of the tool's list.
  returned: when tessaro-cli got as far as the devices
  type: list
  elements: dict
  contains:
    serial:
      description: The device's serial number.
      type: str
      sample: KV-20471
    node:
      description: The device's hidraw node.
      type: str
      sample: /dev/hidraw0
    result:
      description:
        - C(changed), C(unchanged), C(failed), or C(unconfirmed) when the write went out but its
          acknowledgement or read-back failed (the device may already hold the new settings).
        - In check mode C(changed) means that the device would change.
      type: str
      sample: changed
    changes:
      description:
        - The settings that differ (or would differ) between what the device held and what was written, each
          with its C(old) and C(new) value (C(old_hex) and C(new_hex) for a network name that is not UTF-8).
        - 'The pass phrase appears as C({"changed": true}) only, never with a value.'
      type: dict
      sample: {"ssid": {"old": "Lab-5G", "new": "Workshop"}, "password": {"changed": true}}
    error:
      description: Why the device failed, as tessaro-cli says it; null when it did not.
      type: str
      sample: no reply from the device to the read request
    error_code:
      description:
        - A stable code for the failure (C(no_reply), C(not_sent), C(refused), C(unexpected_reply),
          C(malformed_reply), C(not_kept), C(in_use), C(gone), C(permission_denied), C(open_failed),
          C(no_address), C(shared_serial), C(stopped), C(internal)); null when it did not fail.
      type: str
      sample: no_reply
error_code:
  description:
    - On failure, a stable code for it; the first device's code as under I(devices) when devices failed.
    - The module's own, before tessaro-cli runs; C(usage) (no setting named, parameters that go against each
      other or of the wrong type), C(invalid_value) (an empty I(password) or one with a line break, a
      I(security) that is neither a number nor a name), C(not_installed) (tessaro-cli is not on the PATH, or
      cannot be run).
    - tessaro-cli's, for what it refuses before any device; C(usage), C(invalid_value) (also for what it
      refuses of the settings and the address table, which the module gives it as files), C(static_address),
      C(no_device) (also I(device=all) on a host without a module), C(unknown_device), C(ambiguous_device);
      C(internal) when it ended without a result it could give, C(stopped) when a signal stopped it.
  returned: failure
  type: str
  sample: unknown_device
rc:
  description: The exit code of tessaro-cli.
  returned: failure, when tessaro-cli ran
  type: int
  sample: 3
'''

import json
import os

from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.tessaro.wifi.plugins.module_utils.tessaro_cli import (
    WRITTEN, FAILED, TessaroCli, TessaroModule, changes_diff, device_results)


# What to do in a playbook about a refusal, after the tool's message.
HINTS = dict(
    ambiguous_device='Name one with the device parameter, or give device: all.',
)

# The tool's messages that speak of its own options, in the parameters' words.
MESSAGES = dict(
    static_address='ip with device: all would give every device attached the same IP address; set ip on one '
                   'device at a time, or give each device its own address with the addresses parameter.',
)

# The module gives tessaro-cli the pass phrase on standard input and, with
# addresses, the settings and the address table as files: what the tool
# refuses of them, it refuses of parameters.
FILE_WORDS = (('The password from standard input', 'The password'),
              ("The address table's", "The addresses parameter's"), ('The address table', 'The addresses parameter'),
              (' in the file', ''), ('The file', 'The settings'))
FILE_CODES = dict(file='invalid_value')

# The parameters that name a setting to change; no_password names one only when true.
SETTINGS = ('ssid', 'password', 'security', 'dhcp', 'ip', 'mask', 'addresses')


def option(name, value):
    """One option and its value as one argument, so that a value beginning with
    a dash is never taken for an option."""
    return '--%s=%s' % (name, value)


def security_text(module, security):
    if isinstance(security, bool) or not isinstance(security, (int, str)):
        module.fail_json(msg='security must be a number from 0 to 7 or a security name, not %r.' % (security,),
                         error_code='invalid_value')
    return str(security)


def check_parameters(module, params):
    """Refusals of the module's own, before the tool runs: what the tool
    would take as something else, or refuse in the words of its options."""
    if not params['no_password'] and all(params[name] is None for name in SETTINGS):
        module.fail_json(msg='Name at least one setting to change: ssid, password, no_password: true, security, '
                             'dhcp, ip, mask or addresses.', error_code='usage')
    password = params['password']
    # A variable that came out empty would clear every device's pass phrase.
    if password == '':
        module.fail_json(msg='The password is empty; to clear the pass phrase, give no_password: true instead.',
                         error_code='invalid_value')
    # On standard input a last line break would be dropped unseen and another
    # refused as a second line; one rule for both roads to the tool.
    if password is not None and ('\n' in password or '\r' in password):
        module.fail_json(msg='The password contains a line break; a pass phrase is one line.',
                         error_code='invalid_value')


def set_arguments(module, params):
    """tessaro-cli set, the pass phrase on standard input."""
    arguments = ['set', '--json']
    data = None
    if params['ssid'] is not None:
        arguments.append(option('ssid', params['ssid']))
    if params['password'] is not None:
        arguments.append('--password-stdin')
        data = to_bytes(params['password'], errors='surrogate_or_strict')
    if params['no_password']:
        arguments.append('--no-password')
    if params['security'] is not None:
        arguments.append(option('security', security_text(module, params['security'])))
    if params['dhcp'] is not None:
        arguments.append(option('dhcp', 'on' if params['dhcp'] else 'off'))
    if params['ip'] is not None:
        arguments.append(option('ip', params['ip']))
    if params['mask'] is not None:
        arguments.append(option('mask', params['mask']))
    return arguments, [], data


def import_arguments(module, params):
    """tessaro-cli import with an address table: the settings as a file on
    standard input (the pass phrase with them), the table in a file of its own
    in the module's private temporary directory."""
    settings = {}
    if params['ssid'] is not None:
        settings['ssid'] = params['ssid']
    if params['password'] is not None:
        settings['password'] = params['password']
    if params['no_password']:
        settings['password'] = ''
    if params['security'] is not None:
        # As a text, so that the file takes it by the rules of set --security.
        settings['security'] = security_text(module, params['security'])
    if params['dhcp'] is not None:
        settings['dhcp'] = params['dhcp']
    table = os.path.join(module.tmpdir, 'addresses.json')
    with open(table, 'w') as stream:
        json.dump(params['addresses'], stream)
    arguments = ['import', '--json', option('addresses', table)]
    return arguments, ['-'], to_bytes(json.dumps(settings), errors='surrogate_or_strict')


def main():
    module = TessaroModule(
        argument_spec=dict(
            device=dict(type='str'),
            ssid=dict(type='str'),
            password=dict(type='str', no_log=True),
            no_password=dict(type='bool', no_log=False),
            security=dict(type='raw'),
            dhcp=dict(type='bool'),
            ip=dict(type='str'),
            mask=dict(type='str'),
            addresses=dict(type='dict'),
            timeout=dict(type='int'),
            wait=dict(type='int'),
        ),
        mutually_exclusive=[('password', 'no_password'), ('addresses', 'ip'), ('addresses', 'mask')],
        supports_check_mode=True,
    )
    params = module.params
    check_parameters(module, params)

    cli = TessaroCli(module)
    build = import_arguments if params['addresses'] is not None else set_arguments
    arguments, files, data = build(module, params)
    if module.check_mode:
        arguments.append('--dry-run')
    for name in ('timeout', 'wait'):
        if params[name] is not None:
            arguments.append(option(name, params[name]))
    positionals = list(files)
    if params['device'] == 'all':
        arguments.append('--all')
    elif params['device'] is not None:
        positionals.insert(0, params['device'])
    if positionals:
        arguments += ['--'] + positionals

    rc, document, out, err = cli.run(arguments, data=data)
    words = dict(hints=HINTS, messages=MESSAGES, words=FILE_WORDS, codes=FILE_CODES)
    if not isinstance(document, list):
        cli.fail(rc, document, err, **words)
    result = dict(
        changed=any(device.get('result') in WRITTEN for device in document),
        devices=device_results(document),
    )
    if module._diff:
        diff = changes_diff(document)
        if diff:
            result['diff'] = diff
    if rc != 0 or any(device.get('result') in FAILED for device in document):
        cli.fail(rc, document, err, **dict(words, **result))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
