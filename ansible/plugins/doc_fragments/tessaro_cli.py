# -*- coding: utf-8 -*-
# Copyright (c) 2026 The Tessaro authors
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module hands on to tessaro-cli as they are.
    DOCUMENTATION = r'''
options:
  timeout:
    description:
      - The longest wait in milliseconds for a device's reply to one request, for slow links; at least 200.
      - Left out, the tool's own default (1000) is used.
    type: int
  wait:
    description:
      - The longest wait in seconds for another program that holds a device (tessaro-cli of another task or
        fork on the same host, the window), from 0 to 3600; for several forks or plays on one station.
      - Left out, the tool's own default is used (2 seconds, or twice I(timeout) when that is longer).
    type: int
'''
