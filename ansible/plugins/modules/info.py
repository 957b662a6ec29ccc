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
version_added: 1.0.0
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
  - Reading the settings needs the right to open the device nodes, as M(tessaro.wifi.config) does; a module
    that cannot be read fails the task with the tool's message.
seealso:
  - module: tessaro.wifi.config
options:
  settings:
    description:
      - Read each module's settings too.
    type: bool
    default: false
  timeout:
    description:
      - The longest wait in milliseconds for a module's reply, for slow links; at least 200.
      - Left out, the tool's own default (1000) is used.
    type: int
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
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

- name: Every module must be on the workshop network
  ansible.builtin.assert:
    that: wifi.devices | map(attribute='settings.ssid') | unique == ['Workshop']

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
      returned: when I(settings=true)
      type: dict
      contains:
        ssid:
          description: The network name.
          type: str
          sample: Workshop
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
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tessaro.wifi.plugins.module_utils.tessaro_cli import TessaroCli

# tessaro-cli's exit code when no device is present.
NO_DEVICE = 3


def main():
    module = AnsibleModule(
        argument_spec=dict(
            settings=dict(type='bool', default=False),
            timeout=dict(type='int'),
        ),
        supports_check_mode=True,
    )
    cli = TessaroCli(module)
    rc, listed, out, err = cli.run(['list', '--json'])
    if rc == NO_DEVICE and listed == []:
        module.exit_json(changed=False, devices=[])
    if rc != 0 or not isinstance(listed, list):
        cli.fail(rc, listed, err)

    devices = []
    for entry in listed:
        device = dict(entry)
        if module.params['settings']:
            arguments = ['show', '--json']
            if module.params['timeout'] is not None:
                arguments.append('--timeout=%d' % module.params['timeout'])
            # By node: two modules may share a serial number.
            arguments += ['--', entry['node']]
            rc, shown, out, err = cli.run(arguments)
            if rc != 0 or not isinstance(shown, dict):
                cli.fail(rc, shown, err, devices=devices)
            settings = dict(shown)
            for key in ('node', 'serial', 'password', 'password_hex'):
                settings.pop(key, None)
            device['settings'] = settings
        devices.append(device)
    module.exit_json(changed=False, devices=devices)


if __name__ == '__main__':
    main()
