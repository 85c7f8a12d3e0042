function fails = check_classes (name, dims, rest, fails)
  % Dimension vectors of other numeric classes are read by value: each gives
  % the sizes of the same (integral) values as doubles.
  [ref, err] = size_request (name, [{dims} rest]);
  if (! isempty (err))
    fails{end+1} = sprintf ("%s(%s): refused with '%s'", name, show (dims), err);
    return;
  endif
  classes = {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", ...
             "int64", "uint64"};
  for c = 1:numel (classes)
    v = cast (dims, classes{c});
    [out, err] = size_request (name, [{v} rest]);
    if (! isempty (err))
      fails{end+1} = sprintf ("%s(%s): refused with '%s'", name, show (v), err);
    elseif (! isequal (out, ref))
      fails{end+1} = sprintf ("%s(%s): sizes %s differ from the double's %s",
                              name, show (v), show (out{1}), show (ref{1}));
    endif
  endfor
endfunction
