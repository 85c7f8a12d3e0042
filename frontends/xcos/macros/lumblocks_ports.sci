function [x, refusal] = lumblocks_ports(x, about, params, options)
    // Sizes the ports of the lumblocks block x that `about` describes (made by
    // the build from the block's description: see its interface function)
    // as the matrices the embedding layer gives for the dialog parameters
    // in the list params and the options on the outputs in the list
    // options (empty for a block without: descending order, canonical
    // signs, where the vector of singular values goes), through
    // lumblocks_sizes. A dimension given as -1 is inherited: the module is
    // asked with 1 in its place, every port size that depends on it is
    // left to Xcos's size propagation as a negative size (one per symbol,
    // and one per other size formula), and the model's integer parameters
    // tell the bridge where to take it from when the simulation starts
    // (lumblocks_inherited), after the options. refusal is "" on success,
    // otherwise a message naming the block, and the field when the
    // refusal concerns one; x is then left unchanged. The parameters go to
    // the module as lumblocks_value gives them, and are kept so in the
    // model.
    refusal = "";
    for i = 1:length(params)
        params(i) = lumblocks_value(params(i));
    end
    [chosen, refusal] = lumblocks_options(about, length(params), options);
    if refusal <> "" then
        return
    end
    [asked, inherited, where, refusal] = lumblocks_inherited(about, params);
    if refusal <> "" then
        return
    end
    [refusal, in_widths, out_widths, in_dims, out_dims] = lumblocks_sizes(about.module, chosen, asked(:));
    if refusal <> "" then
        refusal = lumblocks_refusal(about, refusal);
        return
    end
    // Whole numbers only: a module may read a dimension as its whole part
    // and size its ports from the value as written.
    for f = unique(about.symbols(:, 1))'
        v = params(f);
        if or(v <> round(v)) then
            refusal = msprintf("%s (%s): Dimensions must be whole numbers, or -1 to take one from the input (%s is not)", ..
                about.block, about.fields(f), string(v(find(v <> round(v), 1))));
            return
        end
    end
    [refusal, in_dims] = lumblocks_matrices("input", in_widths, in_dims, about.module);
    if refusal == "" then
        [refusal, out_dims] = lumblocks_matrices("output", out_widths, out_dims, about.module);
    end
    if refusal <> "" then
        refusal = lumblocks_refusal(about, refusal);
        return
    end
    // The outputs as the options make them: the vector after the module's
    // outputs, or in the place of the values' port.
    out_sizes = about.out;
    out_labels = about.out_labels;
    if chosen <> [] then
        if chosen(3) == 1 then
            out_sizes($+1, :) = about.vector;
            out_labels($+1) = about.vector_name;
        elseif chosen(3) == 2 then
            out_sizes(about.values, :) = about.vector;
            out_labels(about.values) = about.vector_name;
        end
    else
        chosen = [0 0 0];
    end
    // Each size that depends on an inherited symbol: its negative number.
    size_value = zeros(size(about.depends, 1), 1);
    negative = 0;
    for s = 1:size(about.depends, 1)
        if or(about.depends(s, :) & inherited) then
            negative = negative - 1;
            size_value(s) = negative;
        end
    end
    in_dims = lumblocks_symbolic(in_dims, about.in, size_value);
    out_dims = lumblocks_symbolic(out_dims, out_sizes, size_value);
    [model, graphics, ok] = set_io(x.model, x.graphics, list(in_dims, ones(size(in_dims, 1), 1)), ..
        list(out_dims, ones(size(out_dims, 1), 1)), [], []);
    if ~ok then
        refusal = msprintf("%s: its ports cannot be set", about.block);
        return
    end
    model.ipar = [chosen(:); size(where, 1)];
    if where <> [] then
        model.ipar = [model.ipar; matrix(where', -1, 1)];
    end
    model.opar = lstcat(list(int8(ascii(about.module))), params);
    graphics.in_label = about.in_labels;
    graphics.out_label = out_labels;
    x.model = model;
    x.graphics = graphics;
endfunction

function [chosen, refusal] = lumblocks_options(about, first, options)
    // The options of the dialog's fields after the module's parameters
    // (field first + 1 on) as the row [descending signs vector], or [] for a
    // block without; refusal names the field of one that is none of its
    // values.
    chosen = [];
    refusal = "";
    tops = [1 1 2];
    for i = 1:length(options)
        v = options(i);
        if type(v) == 8 then
            v = double(v);
        end
        ok = type(v) == 1 & size(v, "*") == 1;
        if ok then
            ok = isreal(v) & v == round(v) & v >= 0 & v <= tops(i);
        end
        if ~ok then
            choices = string(0:tops(i));
            refusal = msprintf("%s (%s): %s or %s", about.block, about.fields(first + i), ..
                strcat(choices(1:$-1), ", "), choices($));
            return
        end
        chosen(i) = v;
    end
    chosen = chosen(:)';
endfunction

function [asked, inherited, where, refusal] = lumblocks_inherited(about, params)
    // The parameters as the module is asked for the dialog (each inherited
    // dimension as 1), which dimension symbols are inherited, and for each
    // where the bridge takes it from, a row [parameter element input
    // rows-or-columns]. Only an element that is exactly -1 of a dimension
    // vector that may be taken from the inputs is inherited; any other
    // value goes to the module as it is, but for another negative one,
    // which refusal names with the field (the module's own message would
    // not say that -1 is allowed).
    asked = params;
    inherited = zeros(1, size(about.symbols, 1)) == 1;
    where = [];
    refusal = "";
    for s = 1:size(about.symbols, 1)
        [f, e, port] = (about.symbols(s, 1), about.symbols(s, 2), about.symbols(s, 3));
        v = params(f);
        if port > 0 & type(v) == 1 & size(v, "*") == size(find(about.symbols(:, 1) == f), "*") then
            if v(e) < 0 & v(e) <> -1 then
                refusal = msprintf("%s (%s): Dimensions must be greater than zero, or -1 to take one from the input (%s is not)", ..
                    about.block, about.fields(f), string(v(e)));
                return
            elseif v(e) == -1 then
                inherited(s) = %t;
                where = [where; about.symbols(s, :)];
                v = asked(f);
                v(e) = 1;
                asked(f) = v;
            end
        end
    end
endfunction

function dims = lumblocks_symbolic(dims, sizes, size_value)
    // The ports' [rows cols] as the module declared them, with every
    // dimension whose size depends on an inherited symbol replaced by that
    // size's negative number.
    for p = 1:size(sizes, 1)
        for d = 1:2
            if sizes(p, d) > 0 then
                if size_value(sizes(p, d)) < 0 then
                    dims(p, d) = size_value(sizes(p, d));
                end
            end
        end
    end
endfunction

function refusal = lumblocks_refusal(about, refusal)
    // A refusal of the module as the dialog shows it: with the block's name,
    // and the field's when the message is one the module gives for a field.
    found = find(about.messages == refusal);
    if found <> [] then
        refusal = msprintf("%s (%s): %s", about.block, about.fields(about.message_fields(found(1))), refusal);
    else
        refusal = msprintf("%s: %s", about.block, refusal);
    end
endfunction
