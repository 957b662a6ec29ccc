#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Tessaro authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: List the 2047:0301 WiFi modules attached to a host, and read their settings
version_added: 1.1.0
description:
  - Lists the USB WiFi modules (vendor ID 2047, product ID 0301) attached to the managed host, by running
    C(tessaro-cli list --json) there. Listing opens no device.
  - With I(settings=true), each module's settings are read as well (C(tessaro-cli show --json)), one exchange
    of at least 200 ms per module. The pass phrase is never returned.
  - No module attached is not a failure; I(devices) is empty then.
author:
  - The Tessaro authors (!UNKNOWN)
requirements:
  - tessaro-cli on the managed host (the C(tessaro-cli) package), on the PATH
notes:
  - Reading the settings needs the right to open the device nodes, as M(tessaro.wifi.config) does. A module
    that cannot be read is returned with its I(error) and I(error_code) and a warning; the task fails only
    when none of the modules could be read.
seealso:
  - module: tessaro.wifi.config
options:
  settings:
    description:
      - Read each module's settings too.
    type: bool
    default: false
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - tessaro.wifi.tessaro_cli
attributes:
  check_mode:
    support: full
    details: The module reads only.
  diff_mode:
    support: none
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Read back what the modules hold
  tessaro.wifi.info:
    settings: true
  register: wifi

- name: Every module must have been read, and be on the workshop network
  ansible.builtin.assert:
    that:
      - wifi.devices | selectattr('error') | list == []
      - wifi.devices | map(attribute='settings.ssid') | unique == ['Workshop']

- name: Keep the serial numbers as a fact for later plays
  ansible.builtin.set_fact:
    tessaro_serials: "{{ wifi.devices | map(attribute='serial') | list }}"
'''

RETURN = r'''
devices:
  description: The matching modules attached to the host, in the order of C(tessaro-cli list).
  returned: always
  type: list
  elements: dict
  contains:
    node:
      description: The module's hidraw node.
      type: str
      sample: /dev/hidraw0
    serial:
      description: Its serial number.
      type: str
      sample: KV-20471
    vendor:
      description: The vendor name the module reports.
      type: str
      sample: Korvan Systems
    product:
      description: The product name the module reports.
      type: str
      sample: WiFi Module
    vid:
      description: The vendor ID, four upper-case hexadecimal digits.
      type: str
      sample: "2047"
    pid:
      description: The product ID, four upper-case hexadecimal digits.
      type: str
      sample: "0301"
    settings:
      description:
        - What the module holds, as C(tessaro-cli show --json) prints it, without the pass phrase.
        - An SSID that is not UTF-8 is given as C(ssid_hex), two hexadecimal digits per byte.
      returned: when I(settings=true) and the module could be read
      type: dict
      contains:
        ssid:
          description: The network name, when it is UTF-8.
          type: str
          sample: Workshop
        ssid_hex:
          description: The network name that is not UTF-8, two hexadecimal digits per byte, instead of I(ssid).
          type: str
          sample: 436166e9
        security:
          description: The security mode, a number.
          type: int
          sample: 5
        security_name:
          description: Its name, or null for a value outside 0 to 7.
          type: str
          sample: WPA2 (AES)
        dhcp:
          description: Whether the module obtains its address by DHCP.
          type: bool
          sample: false
        ip:
          description: The IPv4 address.
          type: str
          sample: 192.168.1.51
        mask:
          description: The IPv4 net mask.
          type: str
          sample: 255.255.255.0
        mac:
          description: The MAC address.
          type: str
          sample: 00-1B-2C-3D-4E-01
    error:
      description: Why the module could not be read, as tessaro-cli says it; null when it was read.
      returned: when I(settings=true)
      type: str
      sample: no reply from the device to the read request
    error_code:
      description:
        - A stable code for why it could not be read, as tessaro-cli gives it (C(no_reply), C(in_use),
          C(gone), C(permission_denied) and the others of M(tessaro.wifi.config)'s devices); null when it was
          read.
      returned: when I(settings=true)
      type: str
      sample: no_reply
error_code:
  description:
    - On failure, a stable code for it; with I(settings=true) the first module's code when none could be read.
    - C(usage) (parameters of the wrong type), C(invalid_value) (a I(timeout) or I(wait) out of range),
      C(not_installed) (tessaro-cli is not on the PATH, or cannot be run), C(internal)
      (tessaro-cli ended without a result it could give), C(stopped) (a signal stopped it), or a module's code
      as under I(devices).
  returned: failure
  type: str
  sample: permission_denied
rc:
  description: The exit code of tessaro-cli.
  returned: failure, when tessaro-cli ran
  type: int
  sample: 4
'''

from ansible_collections.tessaro.wifi.plugins.module_utils.tessaro_cli import (
    TessaroCli, TessaroModule, device_label, error_code_of, in_ansible_words, message_of)

# tessaro-cli's exit code when no device is present.
NO_DEVICE = 3


def read_settings(module, cli, entry):
    """What one module holds, or why it could not be read: (settings, rc,
    error, error_code)."""
    arguments = ['show', '--json']
    for name in ('timeout', 'wait'):
        if module.params[name] is not None:
            arguments.append('--%s=%d' % (name, module.params[name]))
    # By node: two modules may share a serial number.
    arguments += ['--', entry['node']]
    rc, shown, out, err = cli.run(arguments)
    if rc != 0 or not isinstance(shown, dict) or shown.get('error_code'):
        return None, rc, in_ansible_words(message_of(rc, shown, err)), error_code_of(rc, shown)
    settings = dict(shown)
    for key in ('node', 'serial', 'password', 'password_hex'):
        settings.pop(key, None)
    return settings, rc, None, None


def main():
    module = TessaroModule(
        argument_spec=dict(
            settings=dict(type='bool', default=False),
            timeout=dict(type='int'),
            wait=dict(type='int'),
        ),
        supports_check_mode=True,
    )
    cli = TessaroCli(module)
    rc, listed, out, err = cli.run(['list', '--json'])
    if rc == NO_DEVICE and listed == []:
        module.exit_json(changed=False, devices=[])
    if rc != 0 or not isinstance(listed, list):
        cli.fail(rc, listed, err)
    if not module.params['settings']:
        module.exit_json(changed=False, devices=[dict(entry) for entry in listed])

    # One module that cannot be read does not hide what the others hold.
    devices = []
    first_rc = None
    for entry in listed:
        device = dict(entry)
        settings, rc, error, code = read_settings(module, cli, entry)
        if settings is not None:
            device['settings'] = settings
        elif first_rc is None:
            first_rc = rc
        device.update(error=error, error_code=code)
        devices.append(device)
    unread = ['%s: %s' % (device_label(device), device['error']) for device in devices if device['error_code']]
    if devices and len(unread) == len(devices):
        first_code = devices[0]['error_code']
        cli.fail(first_rc, dict(error='No module could be read. ' + ' '.join(unread), error_code=first_code), '',
                 devices=devices)
    for text in unread:
        module.warn(text)
    module.exit_json(changed=False, devices=devices)


if __name__ == '__main__':
    main()
