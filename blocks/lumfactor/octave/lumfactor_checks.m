function [fails, params] = lumfactor_checks ()
  % [FAILS, PARAMS] = lumfactor_checks (): the checks of the command-line
  % call that are lumfactor's own, for check_block; FAILS lists what failed,
  % PARAMS are parameters the block accepts, for the checks every block
  % gets.
  % Widths from the dimension vector [rows cols], kd = min(rows, cols): input
  % cols*rows; U kd*rows, S kd*kd, V kd*cols; RWork ((cols+rows)+2)*kd,
  % every product truncated; IWork 2.
  params = {[3 2]};
  fails = {};
  fails = check_svd_dims ("lumfactor", {}, fails);
  sizes = {
    {[3 2]},     6,  [6 4 4],   [14 2]
    {[3; 2]},    6,  [6 4 4],   [14 2]
    {[2 3]},     6,  [4 4 6],   [14 2]
    {[3 3]},     9,  [9 9 9],   [24 2]
    {[1 1]},     1,  [1 1 1],   [4 2]
    {[1 4]},     4,  [1 1 4],   [7 2]
    {[4 1]},     4,  [4 1 1],   [7 2]
    {[2.5 4]},   10, [6 6 10],  [21 2]
    {single([2.5 4])}, 10, [6 6 10], [21 2]
    {[2.9 2.1]}, 6,  [6 4 4],   [14 2]
    {[1.5 3]},   4,  [2 2 4],   [9 2]
    % The largest that fit: RWork is 2^31 - 1 long.
    {[1 2147483644]}, 2147483644, [1 1 2147483644], [2147483647 2]
    {[2147483644 1]}, 2147483644, [2147483644 1 1], [2147483647 2]
  };
  fails = check_sizes ("lumfactor", sizes, fails);
  large = "Dimensions are too large";
  msgs = {
    {[1 2147483645]}, large
    {[2147483645 1]}, large
  };
  fails = check_messages ("lumfactor", msgs, fails);
endfunction
